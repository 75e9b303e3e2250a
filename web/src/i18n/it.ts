import type { Platform } from "../foundation/bridge";
import type { SystemTexts, TextTable } from "./en";

const SYSTEM_TEXTS: Record<Platform, SystemTexts> = {
  windows: {
    launchAtStartup: "Avvia Quorvik con Windows",
    keyDescription:
      "La chiave resta su questo PC, in Gestione credenziali di Windows, ed è usata solo con l'API di OpenAI. Le azioni sul testo funzionano anche senza.",
    keyStore:
      "Windows non è riuscito a leggere o salvare la chiave in Gestione credenziali. Riprova, e riavvia Quorvik se succede ancora.",
  },
  linux: {
    launchAtStartup: "Avvia Quorvik quando accedi",
    keyDescription:
      "La chiave resta su questo PC, nel portachiavi del desktop (Secret Service), ed è usata solo con l'API di OpenAI. Le azioni sul testo funzionano anche senza.",
    keyStore:
      "Il desktop non è riuscito a leggere o salvare la chiave nel suo portachiavi (Secret Service). Riprova, e riavvia Quorvik se succede ancora.",
  },
};

/** The Italian table on a platform: registered beside the English one but never selected, so none of it reaches the screen. */
export const italianTexts = (platform: Platform) => table(SYSTEM_TEXTS[platform]);

const table = (system: SystemTexts): TextTable => ({
  common: {
    armedConfirm: "Confermi?",
    copied: "Copiato",
    errors: {
      storage: "Il database non ha risposto. Riprova.",
      clipboard: "Impossibile scrivere negli appunti: un'altra applicazione potrebbe tenerli bloccati.",
      window: "Impossibile nascondere il pannello.",
    },
  },
  panel: {
    sections: "Sezioni del pannello",
    tabs: {
      history: "Cronologia",
      snippets: "Snippet",
    },
    settings: {
      open: "Apri le impostazioni",
      shortcut: "Impostazioni (Ctrl+,)",
    },
  },
  history: {
    title: "Cronologia",
    listLabel: "Elementi della cronologia",
    loading: "Caricamento…",
    empty: "Ancora niente in cronologia: copia qualcosa per iniziare.",
    noResults: "Nessun risultato per “{{query}}”.",
    count: {
      all: "{{total}}",
      filtered: "{{visible}}/{{total}}",
    },
    search: {
      label: "Cerca nella cronologia",
      placeholder: "Cerca nella cronologia…",
    },
    groups: {
      pinned: "Fissati",
      history: "Cronologia",
    },
    clearAll: {
      label: "Svuota",
      keepPinned: "Svuota la cronologia, tranne gli elementi fissati",
      withPinned: "Svuota tutta la cronologia, elementi fissati compresi",
      confirm: "Conferma lo svuotamento della cronologia",
      filtering: "Cancella la ricerca per svuotare tutta la cronologia",
    },
    row: {
      blank: "(solo spazi)",
      saved: "Salvato",
      copy: "Copia il testo così com'è",
      saveSnippet: "Salva come snippet",
      pin: "Fissa in cima",
      unpin: "Togli dai fissati",
      delete: {
        idle: "Elimina dalla cronologia",
        confirm: "Conferma l'eliminazione",
        pinned: "Togli il pin per eliminare",
      },
      expiring: {
        hint: "Contenuto sensibile rilevato: questo elemento sarà presto rimosso automaticamente",
        soon: "sparisce a breve",
      },
    },
    actionBar: {
      loading: "Azioni disponibili…",
      pending: "{{action}}…",
    },
    saveSnippet: {
      name: "Nome",
      namePlaceholder: "Es. Firma email",
      exampleVariable: "nome",
      template: "Modello — usa {{example}} per le parti variabili",
      save: "Salva snippet",
      saving: "Salvataggio…",
      cancel: "Annulla",
    },
    errors: {
      entryPinned: "Questo elemento è fissato: togli il pin per eliminarlo.",
    },
  },
  snippets: {
    title: "Snippet salvati",
    count: "{{total}}",
    loading: "Caricamento…",
    empty: "Nessuno snippet salvato: nella cronologia, l'icona del segnalibro su una riga lo trasforma in snippet.",
    row: {
      fill: "Compila le variabili e copia",
      use: "Copia negli appunti",
      noVariables: "Nessuna variabile",
      delete: "Elimina lo snippet {{name}}",
    },
    fill: {
      field: "Valore per {{variable}}",
      submit: "Genera e copia",
      pending: "Generazione…",
      cancel: "Annulla",
    },
    errors: {
      emptyName: "Dai un nome allo snippet: senza non lo ritroverai nell'elenco.",
      nameTooLong: "Il nome non può superare {{max}} caratteri.",
      emptyTemplate: "Il modello è vuoto: non ci sarebbe niente da incollare.",
      missingValue: "Compila ogni campo: una variabile vuota non ha niente con cui essere sostituita.",
    },
  },
  actions: {
    "clean-whitespace": "Sistema la formattazione",
    uppercase: "MAIUSCOLO",
    lowercase: "minuscolo",
    "title-case": "Iniziali Maiuscole",
    "evaluate-math": "Calcola l'espressione",
    "format-json": "Formatta JSON",
    "strip-markup": "Togli il markup",
    "extract-emails": "Estrai le email",
    "extract-urls": "Estrai gli URL",
    "extract-phones": "Estrai i numeri di telefono",
    "improve-text": "Migliora il testo",
    "translate-preferred": "Traduci in {{language, lowercase}}",
    "translate-english": "Traduci in inglese",
    errors: {
      generic: "Impossibile applicare l'azione. Riprova.",
      unknownAction: "Questa azione non esiste più. Chiudi e riapri la barra delle azioni.",
      notApplicable: "L'azione non si applica più a questo testo: potrebbe essere cambiato da quando l'hai scelto.",
      invalidExpression: "Il testo non è un'espressione aritmetica valida.",
      notFiniteResult: "L'espressione non ha un risultato finito: controlla che non ci siano divisioni per zero.",
      invalidJson: "Il testo non è JSON valido.",
      jsonFormat: "Impossibile formattare questo JSON.",
      nothingFound: "Nel testo non c'è niente da estrarre.",
      storage: "Impossibile leggere l'elemento dalla cronologia. Riprova.",
    },
  },
  settings: {
    title: "Impostazioni",
    close: "Chiudi le impostazioni",
    language: {
      label: "Lingua",
      description: "La lingua di tutta l'interfaccia. Cambia subito, senza riavviare.",
      en: "Inglese",
      it: "Italiano",
    },
    deletePinned: {
      label: "Consenti di eliminare gli elementi fissati",
      description:
        'Il cestino funziona anche sulle righe fissate, e "Svuota" le toglie con il resto. Se disattivato, il pin le protegge.',
    },
    launchAtStartup: {
      label: system.launchAtStartup,
      description: "Quorvik si avvia da solo all'accesso e resta pronto in background, nell'area di notifica.",
    },
    historyRetention: {
      label: "Elementi tenuti in cronologia",
      description:
        "Quanti elementi non fissati restano sul disco. I più vecchi vengono eliminati per sempre. Gli elementi fissati non sono mai contati né rimossi.",
      defaultOption: "{{amount}} (predefinito)",
      unlimited: "Illimitati",
      unlimitedNote: "La cronologia crescerà sul disco senza limite. Niente viene mai rimosso da solo.",
    },
    translationLanguage: {
      label: "Lingua di traduzione preferita",
      description:
        "La lingua dell'azione “Traduci in…” nella barra delle azioni, accanto a “Traduci in inglese”. Serve una chiave OpenAI.",
    },
    errors: {
      load: "Impossibile leggere le impostazioni",
      save: "Impossibile salvare l'impostazione",
      launchAtStartup: "Impossibile cambiare l'avvio automatico",
      language: "Impossibile salvare la lingua",
      translationLanguage: "Impossibile salvare la lingua di traduzione",
      historyRetention: "Impossibile cambiare quanti elementi vengono tenuti",
      withDetail: "{{message}}: {{detail}}",
    },
    openai: {
      title: "OpenAI",
      description: system.keyDescription,
      checking: "Verifica…",
      configured: "Chiave configurata",
      remove: "Rimuovi",
      keyLabel: "Chiave API",
      save: "Prova e salva",
      saving: "Prova in corso…",
      hint: "La chiave viene provata con OpenAI prima di essere salvata.",
    },
  },
  ai: {
    errors: {
      generic: "Non ha funzionato. Riprova.",
      emptyKey: "Incolla la chiave prima di salvarla.",
      invalidKey: "OpenAI ha rifiutato la chiave. Controlla di averla copiata tutta e che sia ancora attiva.",
      offline: "Impossibile raggiungere OpenAI. Controlla la connessione e riprova.",
      requestFailed: "La richiesta a OpenAI non è andata a buon fine. Riprova tra poco.",
      keyStore: system.keyStore,
      noKey: "Nessuna chiave OpenAI configurata. Aggiungine una nelle impostazioni per usare le azioni AI.",
      noCompletion: "OpenAI non ha restituito testo. Riprova, o prova con un testo più corto.",
      unexpected: "OpenAI ha risposto in modo inatteso. Riprova tra poco.",
      unexpectedWithStatus: "OpenAI ha risposto in modo inatteso (HTTP {{status}}). Riprova tra poco.",
    },
  },
  languages: {
    it: "Italiano",
    es: "Spagnolo",
    fr: "Francese",
    de: "Tedesco",
    pt: "Portoghese",
    nl: "Olandese",
    pl: "Polacco",
    ru: "Russo",
    tr: "Turco",
    zh: "Cinese (semplificato)",
    ja: "Giapponese",
    ko: "Coreano",
  },
});
