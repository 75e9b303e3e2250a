import i18next from "i18next";
import { initReactI18next } from "react-i18next";
import { nativePlatform } from "../foundation/bridge";
import { englishTexts } from "./en";
import { italianTexts } from "./it";

export type { TextKey } from "./en";

// One translation instance for the page. Both tables are registered; only English is ever selected. Their texts
// name the facilities of the system the program runs on, which the bridge tells the page before it starts.
export const i18n = i18next.createInstance();

const platform = nativePlatform();
i18n.use(initReactI18next).init({
  resources: { en: { translation: englishTexts(platform) }, it: { translation: italianTexts(platform) } },
  lng: "en",
  fallbackLng: "en",
  // React escapes what it renders; escaping here as well would show entities on screen.
  interpolation: { escapeValue: false },
  initAsync: false,
});

i18n.services.formatter?.add("lowercase", (value: unknown, lng: string | undefined) =>
  String(value).toLocaleLowerCase(lng),
);

/** The page always shows English, whatever language the settings hold. */
export const PAGE_LANGUAGE = "en";

export function keepPageInEnglish(): void {
  if (i18n.language !== PAGE_LANGUAGE) void i18n.changeLanguage(PAGE_LANGUAGE);
}

export const t = i18n.t.bind(i18n);
