import type { Platform } from "../foundation/bridge";

/** The texts that name the system's own facility at work: what starts the program at sign-in, what keeps the key. */
export interface SystemTexts {
  launchAtStartup: string;
  keyDescription: string;
  keyStore: string;
}

const SYSTEM_TEXTS: Record<Platform, SystemTexts> = {
  windows: {
    launchAtStartup: "Start Quorvik with Windows",
    keyDescription:
      "The key stays on this PC, in Windows Credential Manager, and is only ever used against the OpenAI API. The text actions work without it.",
    keyStore:
      "Windows couldn't read or save the key in Credential Manager. Try again, and restart Quorvik if it keeps happening.",
  },
  linux: {
    launchAtStartup: "Start Quorvik when you sign in",
    keyDescription:
      "The key stays on this PC, in the desktop's keyring (Secret Service), and is only ever used against the OpenAI API. The text actions work without it.",
    keyStore:
      "The desktop couldn't read or save the key in its keyring (Secret Service). Try again, and restart Quorvik if it keeps happening.",
  },
};

/** The English text table on a platform: the only language the page ever shows. */
export const englishTexts = (platform: Platform) => table(SYSTEM_TEXTS[platform]);

const table = (system: SystemTexts) => ({
  common: {
    armedConfirm: "Confirm?",
    copied: "Copied",
    errors: {
      storage: "The database didn't respond. Try again.",
      clipboard: "Couldn't write to the clipboard: another application may have it locked.",
      window: "Couldn't hide the panel.",
    },
  },
  panel: {
    sections: "Panel sections",
    tabs: {
      history: "History",
      snippets: "Snippets",
    },
    settings: {
      open: "Open the settings",
      shortcut: "Settings (Ctrl+,)",
    },
  },
  history: {
    title: "History",
    listLabel: "History entries",
    loading: "Loading…",
    empty: "Nothing in the history yet: copy something to get started.",
    noResults: "No results for “{{query}}”.",
    count: {
      all: "{{total}}",
      filtered: "{{visible}}/{{total}}",
    },
    search: {
      label: "Search the history",
      placeholder: "Search the history…",
    },
    groups: {
      pinned: "Pinned",
      history: "History",
    },
    clearAll: {
      label: "Clear all",
      keepPinned: "Clear the history, except the pinned entries",
      withPinned: "Clear the whole history, pinned entries included",
      confirm: "Confirm clearing the history",
      filtering: "Clear the search to wipe the whole history",
    },
    row: {
      blank: "(whitespace only)",
      saved: "Saved",
      copy: "Copy the text as it is",
      saveSnippet: "Save as a snippet",
      pin: "Pin to the top",
      unpin: "Remove from pinned",
      delete: {
        idle: "Delete from the history",
        confirm: "Confirm the deletion",
        pinned: "Remove the pin to delete",
      },
      expiring: {
        hint: "Sensitive content detected: this entry will soon be removed automatically",
        soon: "disappearing soon",
      },
    },
    actionBar: {
      loading: "Available actions…",
      pending: "{{action}}…",
    },
    saveSnippet: {
      name: "Name",
      namePlaceholder: "E.g. Email signature",
      exampleVariable: "name",
      template: "Template — use {{example}} for the variable parts",
      save: "Save snippet",
      saving: "Saving…",
      cancel: "Cancel",
    },
    errors: {
      entryPinned: "This entry is pinned: remove the pin to delete it.",
    },
  },
  snippets: {
    title: "Saved snippets",
    count: "{{total}}",
    loading: "Loading…",
    empty: "No snippets saved yet: in the history, the bookmark icon on a row turns it into a snippet.",
    row: {
      fill: "Fill in the variables and copy",
      use: "Copy to the clipboard",
      noVariables: "No variables",
      delete: "Delete the snippet {{name}}",
    },
    fill: {
      field: "Value for {{variable}}",
      submit: "Generate and copy",
      pending: "Generating…",
      cancel: "Cancel",
    },
    errors: {
      emptyName: "Give the snippet a name: without one you won't find it again in the list.",
      nameTooLong: "The name can't be longer than {{max}} characters.",
      emptyTemplate: "The template is empty: there would be nothing to paste.",
      missingValue: "Fill in every field: a variable left empty has nothing to be replaced with.",
    },
  },
  actions: {
    "clean-whitespace": "Clean up formatting",
    uppercase: "UPPERCASE",
    lowercase: "lowercase",
    "title-case": "Title Case",
    "evaluate-math": "Evaluate expression",
    "format-json": "Format JSON",
    "strip-markup": "Strip markup",
    "extract-emails": "Extract emails",
    "extract-urls": "Extract URLs",
    "extract-phones": "Extract phone numbers",
    "improve-text": "Improve the text",
    "translate-preferred": "Translate to {{language}}",
    "translate-english": "Translate to English",
    errors: {
      generic: "Couldn't apply the action. Try again.",
      unknownAction: "This action no longer exists. Close and reopen the action bar.",
      notApplicable: "The action no longer applies to this text: it may have changed since you selected it.",
      invalidExpression: "The text is not a valid arithmetic expression.",
      notFiniteResult: "The expression has no finite result: check that nothing is divided by zero.",
      invalidJson: "The text is not valid JSON.",
      jsonFormat: "Couldn't format this JSON.",
      nothingFound: "There is nothing to extract from the text.",
      storage: "Couldn't read the entry from the history. Try again.",
    },
  },
  settings: {
    title: "Settings",
    close: "Close settings",
    language: {
      label: "Language",
      description: "The language of the whole interface. It changes straight away, no restart needed.",
      en: "English",
      it: "Italian",
    },
    deletePinned: {
      label: "Allow deleting pinned entries",
      description:
        'The bin works on pinned rows too, and "Clear all" takes them away with the rest. When off, a pin protects them.',
    },
    launchAtStartup: {
      label: system.launchAtStartup,
      description: "Quorvik starts on its own when you sign in and stays ready in the background, in the tray.",
    },
    historyRetention: {
      label: "Entries kept in the history",
      description:
        "How many unpinned entries stay on disk. Older ones are deleted for good. Pinned entries are never counted and never removed.",
      defaultOption: "{{amount}} (default)",
      unlimited: "Unlimited",
      unlimitedNote: "The history will grow on disk without a limit. Nothing is ever removed on its own.",
    },
    translationLanguage: {
      label: "Preferred translation language",
      description:
        "The language of the “Translate to…” action in the action bar, next to “Translate to English”. It needs an OpenAI key.",
    },
    errors: {
      load: "Couldn't read the settings",
      save: "Couldn't save the setting",
      launchAtStartup: "Couldn't change the startup setting",
      language: "Couldn't save the language",
      translationLanguage: "Couldn't save the translation language",
      historyRetention: "Couldn't change how many entries are kept",
      withDetail: "{{message}}: {{detail}}",
    },
    openai: {
      title: "OpenAI",
      description: system.keyDescription,
      checking: "Checking…",
      configured: "Key configured",
      remove: "Remove",
      keyLabel: "API key",
      save: "Test and save",
      saving: "Testing…",
      hint: "The key is tried against OpenAI before it is saved.",
    },
  },
  ai: {
    errors: {
      generic: "That didn't work. Try again.",
      emptyKey: "Paste the key before saving it.",
      invalidKey: "OpenAI rejected the key. Check that you copied all of it and that it is still active.",
      offline: "Couldn't reach OpenAI. Check your connection and try again.",
      requestFailed: "The request to OpenAI didn't go through. Try again in a moment.",
      keyStore: system.keyStore,
      noKey: "No OpenAI key configured. Add one in the settings to use the AI actions.",
      noCompletion: "OpenAI returned no text. Try again, or try with a shorter text.",
      unexpected: "OpenAI answered unexpectedly. Try again in a moment.",
      unexpectedWithStatus: "OpenAI answered unexpectedly (HTTP {{status}}). Try again in a moment.",
    },
  },
  languages: {
    it: "Italian",
    es: "Spanish",
    fr: "French",
    de: "German",
    pt: "Portuguese",
    nl: "Dutch",
    pl: "Polish",
    ru: "Russian",
    tr: "Turkish",
    zh: "Chinese (Simplified)",
    ja: "Japanese",
    ko: "Korean",
  },
});

// The shape every other language table must have: the same keys, each a text.
type Table<T> = { [K in keyof T]: T[K] extends string ? string : Table<T[K]> };
export type TextTable = Table<ReturnType<typeof table>>;

/** A text's key: the names from the table's root to the text, joined with ".". */
export type TextKey = KeyOf<TextTable>;
type KeyOf<T> = { [K in keyof T & string]: T[K] extends string ? K : `${K}.${KeyOf<T[K]>}` }[keyof T & string];
