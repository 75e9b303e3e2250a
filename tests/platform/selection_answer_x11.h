// The serving side of a small X11 clipboard owner, for the test programs that
// play "another program" (the adapter tests' owner, the flood benchmark's
// copier): answer a reader's request for the target list or the text.
//
//   XSelectionEvent reply = selection_reply(request);
//   if (!put_targets_or_text(display, request, offered, text)) reply.property = None;
//   send_reply(display, reply);
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <span>
#include <string_view>

namespace qv::testing_support {

// The notice that tells the reader its answer is ready, on the property it
// named; set `property` to None to refuse the request.
inline XSelectionEvent selection_reply(const XSelectionRequestEvent& request) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  reply.property = request.property;
  return reply;
}

// Stores the answer to a TARGETS or UTF8_STRING request on the reader's
// property. `offered` lists TARGETS first and UTF8_STRING second, then any
// further targets. False for a request of any other target.
inline bool put_targets_or_text(Display* display, const XSelectionRequestEvent& request, std::span<const Atom> offered,
                                std::string_view text) {
  if (request.target == offered[0]) {
    XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(offered.data()), static_cast<int>(offered.size()));
    return true;
  }
  if (request.target == offered[1]) {
    XChangeProperty(display, request.requestor, request.property, offered[1], 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    return true;
  }
  return false;
}

inline void send_reply(Display* display, XSelectionEvent& reply) {
  XSendEvent(display, reply.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  XFlush(display);
}

}  // namespace qv::testing_support
