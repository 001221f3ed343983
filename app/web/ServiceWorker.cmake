# Writes the service worker sw.js into the page's folder from sw.js.in: the
# list of the page's files and a version made from their contents, so that
# every build that changes a kept file is a new service worker, which
# replaces the kept files. Run after the page is built:
#   cmake -DPAGE=<page folder> -DTEMPLATE=<sw.js.in> -P ServiceWorker.cmake
# The home screen's icon is left out: the browser takes it when the page is
# installed, which it is online.
set(page_files index.html page.js markvidd.js markvidd.wasm png.js about.html
    manifest.webmanifest markvidd.png)
set(contents "")
set(quoted "")
foreach(file IN LISTS page_files)
  file(SHA256 ${PAGE}/${file} hash)
  string(APPEND contents "${file} ${hash}\n")
  list(APPEND quoted "'${file}'")
endforeach()
string(SHA256 PAGE_VERSION "${contents}")
string(SUBSTRING ${PAGE_VERSION} 0 16 PAGE_VERSION)
list(JOIN quoted ", " PAGE_FILES)
configure_file(${TEMPLATE} ${PAGE}/sw.js @ONLY)
