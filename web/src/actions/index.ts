// What the rest of the page may use of the actions feature.
export { ActionBar, ACTION_BAR_ID } from "./ActionBar";
export { type ActionDescriptor, actionBarStore } from "./actionBarStore";
export { actionErrorText } from "./actionErrorText";
