// WatchFrames: grabs a window's contents over and over for a while and prints
// one line for every grab that differs from the one before, stamped with the
// wall clock, so a script can tell when a new picture reached the screen.
// Usage: WatchFrames <window id, decimal or 0x hex> <seconds>; uses $DISPLAY.
// Output lines: <ns since the epoch, as date +%s%N> <kind> <content> <colors>
//   kind: "text" (only black and red, as the status texts and the startup
//   screen), "landscape" (at least a tenth of the pixels have green or blue),
//   or "other";
//   content: a hash of the pixels in place, which changes on every tick;
//   colors: a hash of the multiset of colors, which a scrolled copy of a
//   picture keeps and a new picture does not.
// A summary of the grabs goes to stderr.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

bool windowGone = false;

// The window vanishing between grabs (the program closed) ends the watch
// instead of Xlib's default handler ending the process with a message.
int OnXError(Display*, XErrorEvent*) {
  windowGone = true;
  return 0;
}

std::int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// A well-mixed hash of one color: summed over the pixels it gives a value
// that does not depend on where each color sits.
std::uint64_t Mix64(std::uint64_t v) {
  v += 0x9E3779B97F4A7C15ULL;
  v = (v ^ (v >> 30)) * 0xBF58476D1CE4E5B9ULL;
  v = (v ^ (v >> 27)) * 0x94D049BB133111EBULL;
  return v ^ (v >> 31);
}

struct Frame {
  std::uint64_t content = 1469598103934665603ULL;  // FNV-1a offset basis
  std::uint64_t colors = 0;
  long greenOrBlue = 0;
  long pixels = 0;
};

Frame Describe(XImage* image) {
  Frame frame;
  // Xvfb's 24-bit screens hand out 32-bit pixels; read those directly, as
  // XGetPixel per pixel would make a grab several times slower.
  const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
  for (int y = 0; y < image->height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(
        image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line);
    for (int x = 0; x < image->width; ++x) {
      const std::uint64_t pixel = (direct ? row[x] : XGetPixel(image, x, y)) & 0xFFFFFF;
      frame.content = (frame.content ^ pixel) * 1099511628211ULL;
      frame.colors += Mix64(pixel);
      // A 24-bit TrueColor visual keeps red in the high byte.
      if ((pixel & 0x00FFFF) != 0) ++frame.greenOrBlue;
    }
  }
  frame.pixels = static_cast<long>(image->width) * image->height;
  return frame;
}

const char* KindOf(const Frame& frame) {
  if (frame.greenOrBlue == 0) return "text";
  if (frame.greenOrBlue * 10 >= frame.pixels) return "landscape";
  return "other";
}

// Grabs the whole window, into a shared-memory image when the server offers
// MIT-SHM, else with a fresh XGetImage each time.
class Grabber {
 public:
  Grabber(Display* display, Window window, const XWindowAttributes& attributes)
      : display_(display), window_(window), width_(attributes.width), height_(attributes.height) {
    if (XShmQueryExtension(display)) attached_ = Attach(attributes);
    if (!attached_) {
      Drop();
      // A server that refuses the segment (one on another machine) says so
      // with an error; that error is not the window going away.
      windowGone = false;
    }
  }
  ~Grabber() {
    if (attached_) XShmDetach(display_, &segment_);
    Drop();
    if (plain_ != nullptr) XDestroyImage(plain_);
  }
  Grabber(const Grabber&) = delete;
  Grabber& operator=(const Grabber&) = delete;

  bool Shared() const { return attached_; }

  // The window's pixels now, or nullptr once it is gone. Owned by the grabber
  // and valid until the next grab.
  XImage* Grab() {
    if (attached_) {
      if (!XShmGetImage(display_, window_, image_, 0, 0, AllPlanes)) return nullptr;
      return image_;
    }
    if (plain_ != nullptr) XDestroyImage(plain_);
    plain_ = XGetImage(display_, window_, 0, 0, static_cast<unsigned>(width_),
                       static_cast<unsigned>(height_), AllPlanes, ZPixmap);
    return plain_;
  }

 private:
  bool Attach(const XWindowAttributes& attributes) {
    image_ = XShmCreateImage(display_, attributes.visual, static_cast<unsigned>(attributes.depth),
                             ZPixmap, nullptr, &segment_, static_cast<unsigned>(width_),
                             static_cast<unsigned>(height_));
    if (image_ == nullptr) return false;
    segment_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * height_,
                            IPC_CREAT | 0600);
    if (segment_.shmid < 0) return false;
    segment_.shmaddr = image_->data = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
    segment_.readOnly = False;
    // Marked for removal at once: the segment goes with the last detach,
    // even if this process is killed.
    shmctl(segment_.shmid, IPC_RMID, nullptr);
    if (segment_.shmaddr == reinterpret_cast<char*>(-1)) return false;
    if (!XShmAttach(display_, &segment_)) return false;
    XSync(display_, False);
    return !windowGone;
  }

  void Drop() {
    if (image_ == nullptr) return;
    if (segment_.shmaddr != nullptr && segment_.shmaddr != reinterpret_cast<char*>(-1)) {
      shmdt(segment_.shmaddr);
    }
    image_->data = nullptr;
    XDestroyImage(image_);
    image_ = nullptr;
    attached_ = false;
  }

  Display* display_;
  Window window_;
  int width_;
  int height_;
  XShmSegmentInfo segment_{};
  XImage* image_ = nullptr;
  XImage* plain_ = nullptr;
  bool attached_ = false;
};

// Prints the changes of the window's picture for the given time.
void Watch(Display* display, Window window, const XWindowAttributes& attributes, double seconds) {
  // Through shared memory a grab costs the server one copy and no socket
  // traffic, so watching slows the program being watched as little as
  // possible; a server without it gets plain XGetImage calls.
  Grabber grabber(display, window, attributes);

  const std::int64_t stop = NowNs() + static_cast<std::int64_t>(seconds * 1e9);
  long grabs = 0;
  bool first = true;
  std::uint64_t last = 0;
  std::int64_t longestGap = 0;
  std::int64_t previousGrab = NowNs();
  while (NowNs() < stop && !windowGone) {
    XImage* image = grabber.Grab();
    // The grab is taken when the server answers; stamp it then.
    const std::int64_t at = NowNs();
    if (image == nullptr || windowGone) break;
    ++grabs;
    if (at - previousGrab > longestGap) longestGap = at - previousGrab;
    previousGrab = at;
    const Frame frame = Describe(image);
    if (first || frame.content != last) {
      std::printf("%lld %s %016llx %016llx\n", static_cast<long long>(at), KindOf(frame),
                  static_cast<unsigned long long>(frame.content),
                  static_cast<unsigned long long>(frame.colors));
      std::fflush(stdout);
      first = false;
      last = frame.content;
    }
  }
  std::fprintf(stderr, "WatchFrames: %ld grabs%s in %.1f s, longest gap %.1f ms%s\n", grabs,
               grabber.Shared() ? " through shared memory" : "", seconds,
               static_cast<double>(longestGap) / 1e6, windowGone ? ", window gone" : "");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: WatchFrames <window id> <seconds>\n");
    return 2;
  }
  char* end = nullptr;
  const Window window = std::strtoul(argv[1], &end, 0);
  if (end == argv[1] || *end != '\0' || window == 0) {
    std::fprintf(stderr, "WatchFrames: not a window id: %s\n", argv[1]);
    return 2;
  }
  const double seconds = std::strtod(argv[2], &end);
  if (end == argv[2] || *end != '\0' || !(seconds > 0)) {
    std::fprintf(stderr, "WatchFrames: not a duration: %s\n", argv[2]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "WatchFrames: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(OnXError);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes) || windowGone) {
    std::fprintf(stderr, "WatchFrames: no window %s\n", argv[1]);
    return 1;
  }

  Watch(display, window, attributes, seconds);
  XCloseDisplay(display);
  return 0;
}
