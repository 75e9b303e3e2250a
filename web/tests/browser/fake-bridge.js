// A fake of the native side's page bridge, installed before any page script runs. It keeps a small
// history of its own so that toggle_pin and friends answer like the program would, records every call in
// window.__fake.calls, and lets a test make a command fail or deliver an event.
(() => {
  const config = window.__fakeConfig || {};
  const history = (config.history || []).map((entry) => ({ ...entry }));
  const failures = new Map(Object.entries(config.failures || {}));
  const handlers = new Map();
  const calls = [];
  let nextListener = 1;

  const answers = {
    list_history: () => history,
    get_settings: () => ({
      deletePinnedAllowed: false,
      launchAtStartup: false,
      language: "en",
      historyRetentionLimit: 2000,
      translationLanguage: "it",
      ...(config.settings || {}),
    }),
    toggle_pin: ({ id }) => {
      const entry = history.find((e) => e.id === id);
      if (!entry) throw `entry ${id} not found`;
      entry.pinned = !entry.pinned;
      if (entry.pinned) entry.expiresAt = null;
      return { ...entry };
    },
    delete_entry: () => null,
    clear_history: () => history.length,
    copy_entry: () => null,
    hide_panel: () => null,
    list_available_actions: () => [],
    create_snippet: ({ name }) => ({ id: 1, name: name.trim(), variables: [], createdAt: new Date().toISOString() }),
  };

  const fake = {
    calls,
    commands: () => calls.map((call) => call.cmd),
    fail(cmd, value) {
      failures.set(cmd, value);
    },
    pass(cmd) {
      failures.delete(cmd);
    },
    emit(event, payload) {
      for (const [id, listener] of handlers) {
        if (listener.event === event) listener.handler({ event, id, payload });
      }
    },
  };

  window.__fake = fake;
  window.__QUORVIK__ = {
    invoke(cmd, args) {
      calls.push({ cmd, args });
      return new Promise((resolve, reject) => {
        // Answer on a later task, as a real bridge round trip would.
        setTimeout(() => {
          if (failures.has(cmd)) return reject(failures.get(cmd));
          const answer = answers[cmd];
          if (!answer) return reject(`Command ${cmd} not found`);
          try {
            resolve(JSON.parse(JSON.stringify(answer(args))));
          } catch (failure) {
            reject(failure);
          }
        }, 0);
      });
    },
    listen(event, handler) {
      calls.push({ cmd: "listen", args: { event } });
      const id = nextListener++;
      handlers.set(id, { event, handler });
      return Promise.resolve(id);
    },
    unlisten(event, id) {
      calls.push({ cmd: "unlisten", args: { event, id } });
      handlers.delete(id);
      return Promise.resolve();
    },
  };

  // Any policy violation is a test failure: the page must live under the program's policy.
  window.__cspViolations = [];
  document.addEventListener("securitypolicyviolation", (event) => {
    window.__cspViolations.push(`${event.violatedDirective} ${event.blockedURI}`);
  });
})();
