# Blender as a client of markvidd-render's files, run headless:
#   blender -b --factory-startup --python blender_client.py -- WIDTH HEIGHT EXR PNG16 HEIGHTS OUT
# Loads the EXR and the 16-bit heightmap PNG as non-colour data and reads
# them back against the raw float64 heights (Blender keeps rows bottom-up),
# displaces a plane of vertices at pixel centres with each (Displace
# modifier, no clamping, so negative heights stay) and checks the displaced
# vertices against the heights, north up and not mirrored; then renders one
# small oblique frame with Cycles on the CPU into OUT and checks that it is
# not empty. Exits 1 with the reasons on stderr when anything is off.
import array
import math
import struct
import sys

import bpy

args = sys.argv[sys.argv.index("--") + 1:]
width, height = int(args[0]), int(args[1])
exr_path, png_path, heights_path, out = args[2:6]
# The heightmap's fixed mapping: -1020 ... 1020 onto 0 ... 65535.
low, high = -1020.0, 1020.0
# Every STEP-th pixel centre gets a vertex, and the last row and column.
STEP = 8

problems = []


def problem(text):
    problems.append(text)


with open(heights_path, "rb") as f:
    raw = f.read()
heights = struct.unpack("<%dd" % (width * height), raw)  # rows from the top


def height_at(x, y):  # y counted from the top, as in the file
    return heights[y * width + x]


def load(path):
    image = bpy.data.images.load(path)
    image.colorspace_settings.name = "Non-Color"
    if tuple(image.size) != (width, height):
        problem("%s: size %s, not %dx%d" % (path, tuple(image.size), width, height))
    pixels = array.array("f", [0.0]) * (width * height * image.channels)
    image.pixels.foreach_get(pixels)
    return image, pixels


def first_channel(image, pixels, x, y):
    # Blender's row 0 is the bottom row of the picture.
    return pixels[((height - 1 - y) * width + x) * image.channels]


exr, exr_pixels = load(exr_path)
png, png_pixels = load(png_path)
if not png.is_float:
    problem("the 16-bit PNG did not load as a float buffer")
wrong_exr = wrong_png = 0
step = 0.5 / 65535 + 1e-7
for y in range(height):
    for x in range(width):
        h = height_at(x, y)
        if first_channel(exr, exr_pixels, x, y) != struct.unpack("f", struct.pack("f", h))[0]:
            wrong_exr += 1
        expected = (min(max(h, low), high) - low) / (high - low)
        if abs(first_channel(png, png_pixels, x, y) - expected) > step:
            wrong_png += 1
if wrong_exr:
    problem("%d EXR values differ from the heights in Blender's order" % wrong_exr)
if wrong_png:
    problem("%d PNG values are more than half a step from the heights" % wrong_png)

# The plane: a vertex at the centre of pixel (x, y), placed at X = x and
# Y = rows - 1 - y, so the top row of the picture lies north (+Y), and its
# UV on that pixel's centre.
columns = sorted(set(list(range(0, width, STEP)) + [width - 1]))
rows = sorted(set(list(range(0, height, STEP)) + [height - 1]))
vertices, uvs_of_vertex, faces = [], [], []
for j, y in enumerate(rows):
    for i, x in enumerate(columns):
        vertices.append((float(x), float(height - 1 - y), 0.0))
        uvs_of_vertex.append(((x + 0.5) / width, (height - 1 - y + 0.5) / height))
        if i > 0 and j > 0:
            n = len(columns)
            a = j * n + i
            faces.append((a - n - 1, a - n, a, a - 1)[::-1])


def displaced_plane(name, image, strength, mid_level):
    mesh = bpy.data.meshes.new(name)
    mesh.from_pydata(vertices, [], faces)
    uv_layer = mesh.uv_layers.new()
    for loop in mesh.loops:
        uv_layer.data[loop.index].uv = uvs_of_vertex[loop.vertex_index]
    obj = bpy.data.objects.new(name, mesh)
    bpy.context.scene.collection.objects.link(obj)
    texture = bpy.data.textures.new(name, type="IMAGE")
    texture.image = image
    texture.use_interpolation = False
    texture.use_mipmap = False
    texture.use_clamp = False
    texture.extension = "EXTEND"
    modifier = obj.modifiers.new(name, "DISPLACE")
    modifier.texture = texture
    modifier.texture_coords = "UV"
    modifier.uv_layer = uv_layer.name
    modifier.direction = "Z"
    modifier.strength = strength
    modifier.mid_level = mid_level
    return obj


def check_displacement(obj, tolerance, what):
    evaluated = obj.evaluated_get(bpy.context.evaluated_depsgraph_get())
    mesh = evaluated.to_mesh()
    wrong, worst = 0, 0.0
    for j, y in enumerate(rows):
        for i, x in enumerate(columns):
            v = mesh.vertices[j * len(columns) + i].co
            error = abs(v.z - height_at(x, y))
            if v.x != x or v.y != height - 1 - y or error > tolerance:
                wrong += 1
                worst = max(worst, error)
    evaluated.to_mesh_clear()
    if wrong:
        problem("%s: %d displaced vertices off their heights (worst by %g)" % (what, wrong, worst))


exr_plane = displaced_plane("exr", exr, 1.0, 0.0)
check_displacement(exr_plane, 1e-3, "EXR")
png_plane = displaced_plane("png", png, high - low, -low / (high - low))
check_displacement(png_plane, (high - low) / 65535, "16-bit PNG")
png_plane.hide_render = True

# One small oblique frame of the EXR's terrain, lit by a low sun.
scene = bpy.context.scene
for obj in list(scene.objects):
    if obj.type in ("MESH", "LIGHT", "CAMERA") and obj not in (exr_plane, png_plane):
        bpy.data.objects.remove(obj)
sun = bpy.data.objects.new("sun", bpy.data.lights.new("sun", "SUN"))
sun.data.energy = 4
sun.rotation_euler = (math.radians(50), 0, math.radians(30))
scene.collection.objects.link(sun)
camera = bpy.data.objects.new("camera", bpy.data.cameras.new("camera"))
camera.data.clip_end = 100000
span = max(width, height)
camera.location = (width / 2, -0.6 * span, 0.7 * span)
camera.rotation_euler = (math.radians(55), 0, 0)
scene.collection.objects.link(camera)
scene.camera = camera
scene.render.engine = "CYCLES"
scene.cycles.device = "CPU"
scene.cycles.samples = 2
scene.cycles.use_denoising = False
scene.render.resolution_x, scene.render.resolution_y = 64, 48
scene.render.resolution_percentage = 100
scene.render.filepath = out + "/frame.png"
scene.render.image_settings.file_format = "PNG"
bpy.ops.render.render(write_still=True)
frame = bpy.data.images.load(out + "/frame.png")
values = array.array("f", [0.0]) * (64 * 48 * frame.channels)
frame.pixels.foreach_get(values)
lit = sum(1 for i in range(0, len(values), frame.channels) if max(values[i:i + 3]) > 0.02)
distinct = len(set(round(v, 3) for v in values))
if lit < 64 * 48 // 10 or distinct < 16:
    problem("the rendered frame is empty: %d lit pixels, %d distinct values" % (lit, distinct))

if problems:
    for text in problems:
        print("FAIL: " + text, file=sys.stderr)
    sys.exit(1)
print("ok: %dx%d read back, displaced and rendered (%d lit pixels)" % (width, height, lit))
