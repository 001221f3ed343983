// SendDrop: drops one file onto a window the way a file manager does, by
// the XDND protocol: XdndEnter, XdndPosition over the window's middle, then
// XdndDrop, hands the file over as text/uri-list and waits for XdndFinished.
// With --text it drags text instead, as text/plain, as an editor does.
// Usage: SendDrop <window id, decimal or 0x hex> <file> | --text <text>;
// uses $DISPLAY. Exit code 0 once the window has taken the data and
// finished the drop; otherwise one line on stderr saying which step failed,
// and exit code 1.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The newest protocol version this source speaks.
constexpr long kXdndVersion = 5;
// How long the window may take to answer each step; one that is slower is
// taken as not answering at all.
constexpr auto kAnswerTime = std::chrono::seconds(5);

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "SendDrop: %s\n", message.c_str());
  std::exit(1);
}

// The first X error, for the steps to report; Xlib's own handler would end
// the program with several lines.
std::string firstError;
int KeepError(Display* display, XErrorEvent* error) {
  if (firstError.empty()) {
    char text[256];
    XGetErrorText(display, error->error_code, text, sizeof text);
    firstError = text;
  }
  return 0;
}

// Fails if any request so far has caused an X error.
void CheckErrors(Display* display, const char* step) {
  XSync(display, False);
  if (!firstError.empty()) Fail(std::string(step) + ": " + firstError);
}

// The file's URI as text/uri-list wants it: an absolute path, every byte
// other than an unreserved character or a slash percent-encoded (spaces,
// '%', '#', '?' and every byte of a non-ASCII name), and a CR LF after it.
std::string UriListOf(std::string path) {
  if (path.empty() || path[0] != '/') {
    char* folder = getcwd(nullptr, 0);
    if (folder == nullptr) Fail("cannot tell the current folder for " + path);
    path = std::string(folder) + "/" + path;
    std::free(folder);
  }
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                       (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                       byte == '_' || byte == '~' || byte == '/';
    if (plain) {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0xF];
    }
  }
  return uri + "\r\n";
}

struct Atoms {
  Atom aware, selection, enter, position, status, leave, drop, finished, copy, uriList, text,
      targets, stamp;
};

class Drag {
 public:
  // Drags `data` of type text/uri-list, or text/plain if `text`.
  Drag(Display* display, Window target, std::string data, bool text)
      : display_(display), target_(target), data_(std::move(data)) {
    auto atom = [display](const char* name) { return XInternAtom(display, name, False); };
    atoms_ = {atom("XdndAware"),     atom("XdndSelection"), atom("XdndEnter"),
              atom("XdndPosition"),  atom("XdndStatus"),    atom("XdndLeave"),
              atom("XdndDrop"),      atom("XdndFinished"),  atom("XdndActionCopy"),
              atom("text/uri-list"), atom("text/plain"),    atom("TARGETS"),
              atom("SENDDROP_TIME")};
    type_ = text ? atoms_.text : atoms_.uriList;
  }

  void Run() {
    const long version = std::min(kXdndVersion, TargetVersion());
    // An unmapped window of our own: the selection's owner and the address
    // of the window's answers.
    source_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display_, source_, PropertyChangeMask);
    time_ = ServerTime();
    XSetSelectionOwner(display_, atoms_.selection, source_, time_);
    if (XGetSelectionOwner(display_, atoms_.selection) != source_) {
      Fail("could not take the XdndSelection selection");
    }
    CheckErrors(display_, "taking the selection");

    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, target_, &attributes)) Fail("the window is gone");
    int rootX = 0;
    int rootY = 0;
    Window child = None;
    XTranslateCoordinates(display_, target_, attributes.root, attributes.width / 2,
                          attributes.height / 2, &rootX, &rootY, &child);

    // Three types fit in the message itself, so there is no XdndTypeList.
    Send(atoms_.enter, {static_cast<long>(source_), version << 24,
                        static_cast<long>(type_), 0, 0});
    Send(atoms_.position,
         {static_cast<long>(source_), 0, (static_cast<long>(rootX) << 16) | (rootY & 0xFFFF),
          static_cast<long>(time_), static_cast<long>(atoms_.copy)});
    CheckErrors(display_, "sending XdndEnter and XdndPosition");
    const XClientMessageEvent status = Await(atoms_.status, "XdndStatus");
    if ((status.data.l[1] & 1) == 0) {
      Send(atoms_.leave, {static_cast<long>(source_), 0, 0, 0, 0});
      XSync(display_, False);
      Fail("the window does not accept the drop (XdndStatus without its accept bit)");
    }

    Send(atoms_.drop, {static_cast<long>(source_), 0, static_cast<long>(time_), 0, 0});
    CheckErrors(display_, "sending XdndDrop");
    const XClientMessageEvent finished = Await(atoms_.finished, "XdndFinished");
    if (handedOver_ == 0) Fail("XdndFinished came before the window asked for the data");
    if (version >= 5 && (finished.data.l[1] & 1) == 0) {
      Fail("the window finished the drop without taking it (XdndFinished not accepted)");
    }
    XDestroyWindow(display_, source_);
    CheckErrors(display_, "ending the drag");
  }

 private:
  // The protocol version the window's XdndAware says it speaks.
  long TargetVersion() {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int got = XGetWindowProperty(display_, target_, atoms_.aware, 0, 1, False, XA_ATOM,
                                       &type, &format, &count, &after, &data);
    CheckErrors(display_, "reading the window's XdndAware");
    long version = -1;
    if (got == Success && type == XA_ATOM && format == 32 && count == 1) {
      version = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data != nullptr) XFree(data);
    if (version < 0) Fail("the window has no XdndAware: it takes no drops");
    if (version < 3) Fail("the window speaks XDND version " + std::to_string(version) + ", before 3");
    return version;
  }

  // A timestamp from the server, as an input event would carry one: the
  // time of an empty change to a property of our own window.
  Time ServerTime() {
    XChangeProperty(display_, source_, atoms_.stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
    const auto deadline = Clock::now() + kAnswerTime;
    XEvent event;
    while (NextEvent(event, deadline)) {
      if (event.type == PropertyNotify && event.xproperty.window == source_) {
        return event.xproperty.time;
      }
    }
    Fail("no PropertyNotify to take the server's time from");
  }

  void Send(Atom type, const std::array<long, 5>& data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target_;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    for (int i = 0; i < 5; ++i) event.xclient.data.l[i] = data[i];
    XSendEvent(display_, target_, False, NoEventMask, &event);
  }

  // Waits for the window's message of that type, answering requests for
  // the selection meanwhile (a window may read the data before the drop).
  XClientMessageEvent Await(Atom type, const char* name) {
    const auto deadline = Clock::now() + kAnswerTime;
    XEvent event;
    while (NextEvent(event, deadline)) {
      if (event.type == SelectionRequest) {
        Answer(event.xselectionrequest);
      } else if (event.type == SelectionClear) {
        Fail("another client took the XdndSelection selection");
      } else if (event.type == ClientMessage && event.xclient.message_type == type &&
                 static_cast<Window>(event.xclient.data.l[0]) == target_) {
        return event.xclient;
      }
    }
    Fail(std::string("no ") + name + " from the window within " +
         std::to_string(std::chrono::seconds(kAnswerTime).count()) + " s");
  }

  // Hands over the data in its one type (and the list of types on
  // request); any other type is refused, as ICCCM says, with no property.
  void Answer(const XSelectionRequestEvent& request) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = None;
    // A requestor of the old kind names no property: the target's name is it.
    const Atom property = request.property != None ? request.property : request.target;
    if (request.selection == atoms_.selection && request.target == type_) {
      XChangeProperty(display_, request.requestor, property, type_, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(data_.data()),
                      static_cast<int>(data_.size()));
      reply.xselection.property = property;
      ++handedOver_;
    } else if (request.selection == atoms_.selection && request.target == atoms_.targets) {
      const Atom types[] = {atoms_.targets, type_};
      XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(types), 2);
      reply.xselection.property = property;
    }
    XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
    CheckErrors(display_, "answering the window's SelectionRequest");
  }

  // The next event, or false once the deadline has passed.
  bool NextEvent(XEvent& event, Clock::time_point deadline) {
    while (XPending(display_) == 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd connection{ConnectionNumber(display_), POLLIN, 0};
      poll(&connection, 1, static_cast<int>(left));
    }
    XNextEvent(display_, &event);
    return true;
  }

  Display* display_;
  Window target_;
  std::string data_;
  Atoms atoms_{};
  Atom type_ = None;
  Window source_ = None;
  Time time_ = CurrentTime;
  int handedOver_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const bool text = argc == 4 && std::string(argv[2]) == "--text";
  if (argc != 3 && !text) {
    std::fprintf(stderr, "usage: SendDrop <window id> <file> | --text <text>\n");
    return 2;
  }
  char* end = nullptr;
  const unsigned long window = std::strtoul(argv[1], &end, 0);
  if (end == argv[1] || *end != '\0' || window == 0) {
    std::fprintf(stderr, "SendDrop: not a window id: %s\n", argv[1]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) Fail("cannot open the display");
  XSetErrorHandler(KeepError);
  Drag(display, window, text ? std::string(argv[3]) : UriListOf(argv[2]), text).Run();
  XCloseDisplay(display);
  return 0;
}
