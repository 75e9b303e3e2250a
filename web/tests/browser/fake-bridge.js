// A fake of the native side's page bridge, installed before any page script runs. It keeps a small
// history, snippet list, settings and key state of its own so that the commands answer like the program
// would, records every call in window.__fake.calls, and lets a test make a command fail, hold its answers
// back until it releases them, or deliver an event.
(() => {
  const config = window.__fakeConfig || {};
  const history = (config.history || []).map((entry) => ({ ...entry }));
  const snippets = (config.snippets || []).map((snippet) => ({ ...snippet }));
  const settings = {
    deletePinnedAllowed: false,
    launchAtStartup: false,
    language: "en",
    historyRetentionLimit: 2000,
    translationLanguage: "it",
    ...(config.settings || {}),
  };
  let hasKey = config.hasKey ?? false;
  const failures = new Map(Object.entries(config.failures || {}));
  const held = new Map();
  const handlers = new Map();
  const calls = [];
  let nextListener = 1;
  let lastSeq = 0; // the number of the last event sent, as the program numbers them
  let nextSnippet = 1 + Math.max(0, ...snippets.map((snippet) => snippet.id));

  const storage = (message) => ({ kind: "storage", message });
  // The program's placeholder rule: between "{{" and "}}", a name that, trimmed of white space, has 1 to 64
  // characters and none of "{", "}", CR, LF; a refused candidate stays text and the search goes on behind its "}}".
  const space = "[\\t\\n\\v\\f\\r \\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000]";
  const outerSpace = new RegExp(`^${space}+|${space}+$`, "gu");
  const variablesOf = (template) => {
    const names = [];
    for (let scan = 0; ; ) {
      const open = template.indexOf("{{", scan);
      const close = open === -1 ? -1 : template.indexOf("}}", open + 2);
      if (close === -1) return names;
      const name = template.slice(open + 2, close).replace(outerSpace, "");
      scan = close + 2;
      if (name === "" || /[{}\r\n]/.test(name) || [...name].length > 64) continue;
      if (!names.includes(name)) names.push(name);
    }
  };

  const answers = {
    list_history: () => history,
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
    get_entry_text: ({ entryId }) => config.fullTexts?.[entryId] ?? history.find((e) => e.id === entryId)?.text,
    hide_panel: () => null,
    list_available_actions: ({ entryId }) => {
      if (!history.some((e) => e.id === entryId)) throw storage(`entry ${entryId} not found`);
      const offline = config.actions?.[entryId] ?? [{ id: "clean-whitespace" }, { id: "uppercase" }, { id: "lowercase" }, { id: "title-case" }];
      const ai = [{ id: "improve-text" }, { id: "translate-preferred", targetLanguage: settings.translationLanguage }, { id: "translate-english" }];
      return hasKey ? [...offline, ...ai] : offline;
    },
    apply_action: ({ entryId }) => history.find((e) => e.id === entryId)?.text.toUpperCase() ?? "",
    get_settings: () => settings,
    set_setting: ({ key, value }) => {
      if (key === "delete_pinned_allowed") settings.deletePinnedAllowed = value === "true" || value === "1";
      if (key === "translation_language") settings.translationLanguage = value;
      return null;
    },
    set_launch_at_startup: ({ enabled }) => (settings.launchAtStartup = enabled),
    set_history_retention_limit: ({ limit }) => {
      settings.historyRetentionLimit = limit;
      return 0;
    },
    has_openai_key: () => hasKey,
    test_and_save_openai_key: ({ key }) => {
      if (key.trim() === "") throw { kind: "emptyKey", message: "the key is empty" };
      hasKey = true;
      return null;
    },
    clear_openai_key: () => {
      hasKey = false;
      return null;
    },
    list_snippets: () => snippets,
    create_snippet: ({ name, template }) => {
      const snippet = { id: nextSnippet++, name: name.trim(), variables: variablesOf(template), createdAt: new Date().toISOString() };
      snippets.unshift(snippet);
      return snippet;
    },
    fill_snippet: ({ id, values }) => {
      const snippet = snippets.find((s) => s.id === id);
      if (!snippet) throw storage(`snippet ${id} not found`);
      if (snippet.variables.some((name) => (values[name] ?? "").trim() === "")) {
        throw { kind: "missingValue", message: "every template variable needs a value" };
      }
      return snippet.variables.map((name) => values[name]).join(" ");
    },
    delete_snippet: ({ id }) => {
      const at = snippets.findIndex((s) => s.id === id);
      if (at === -1) throw storage(`snippet ${id} not found`);
      snippets.splice(at, 1);
      return null;
    },
  };

  const answer = (cmd, args) => {
    if (failures.has(cmd)) throw failures.get(cmd);
    const respond = answers[cmd];
    if (!respond) throw `Command ${cmd} not found`;
    return JSON.parse(JSON.stringify(respond(args)));
  };

  const fake = {
    calls,
    commands: () => calls.map((call) => call.cmd),
    /** The commands this fake answers. */
    answers: () => Object.keys(answers),
    fail(cmd, value) {
      failures.set(cmd, value);
    },
    pass(cmd) {
      failures.delete(cmd);
    },
    /** Keeps the answers of this command back until `release`. */
    hold(cmd) {
      if (!held.has(cmd)) held.set(cmd, []);
    },
    /** Answers the held call at this place in the queue (the oldest by default); the hold stays. */
    release(cmd, position = 0) {
      const [go] = held.get(cmd).splice(position, 1);
      go();
    },
    emit(event, payload) {
      lastSeq += 1;
      for (const [id, listener] of handlers) {
        if (listener.event === event) listener.handler({ event, id, payload, seq: lastSeq });
      }
    },
  };

  const invoke = (cmd, args, marked) => {
    calls.push({ cmd, args });
    // Taken when the call arrives, as the program does: the answer holds every event sent before it.
    const mark = lastSeq;
    return new Promise((resolve, reject) => {
      const settle = () => {
        try {
          const value = answer(cmd, args);
          resolve(marked ? { value, mark } : value);
        } catch (failure) {
          reject(failure);
        }
      };
      // Answer on a later task, as a real bridge round trip would, unless the test holds the answer.
      if (held.has(cmd)) held.get(cmd).push(settle);
      else setTimeout(settle, 0);
    });
  };

  window.__fake = fake;
  window.__QUORVIK__ = {
    platform: config.platform ?? "linux",
    invoke: (cmd, args) => invoke(cmd, args, false),
    invokeMarked: (cmd, args) => invoke(cmd, args, true),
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
