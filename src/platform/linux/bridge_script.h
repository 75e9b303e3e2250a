// The script the web view runs in the panel page before any page script: it
// defines window.__QUORVIK__ over the "quorvik" message handler, telling the
// page which system it runs on (bridge_script()).
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace qv::linux_shell {

// A function of the system's name; bridge_script() calls it.
inline constexpr std::string_view kBridgeScript = R"js(((platform) => {
  const channel = window.webkit.messageHandlers.quorvik;
  const pending = new Map();
  const handlers = new Map();
  let nextId = 1;
  const call = (cmd, args, marked = false) => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject, marked });
    try {
      channel.postMessage(JSON.stringify({ id, cmd, args: args ?? {} }));
    } catch (error) {
      pending.delete(id);
      reject(String(error));
    }
  });
  const bridge = {
    platform,
    invoke: (cmd, args) => call(cmd, args),
    invokeMarked: (cmd, args) => call(cmd, args, true),
    listen: (event, handler) => call('__listen', { event }).then((id) => {
      if (!handlers.has(event)) handlers.set(event, new Map());
      handlers.get(event).set(id, handler);
      return id;
    }),
    unlisten: (event, id) => {
      handlers.get(event)?.delete(id);
      return call('__unlisten', { event, id }).then(() => undefined);
    },
    _settle: (id, ok, value, mark) => {
      const entry = pending.get(id);
      if (!entry) return;
      pending.delete(id);
      if (!ok) entry.reject(value); else entry.resolve(entry.marked ? { value, mark } : value);
    },
    _emit: (event, payload, seq) => {
      for (const [id, handler] of [...(handlers.get(event) ?? [])]) {
        try { handler({ event, id, payload, seq }); } catch (error) { console.error(error); }
      }
    },
  };
  Object.defineProperty(window, '__QUORVIK__', { value: Object.freeze(bridge), writable: false, configurable: false });
}))js";

// The bridge for a page on `platform` ("linux"), passed as a JavaScript string.
inline std::string bridge_script(std::string_view platform) {
  return fmt::format("{}({:?});", kBridgeScript, platform);
}

}  // namespace qv::linux_shell
