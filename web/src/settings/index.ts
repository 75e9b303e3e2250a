// What the rest of the page may use of the settings feature.
export { settingsStore } from "./settingsStore";
export { SettingsView } from "./SettingsView";
