/**
 * The action bar's place under the selected row. Its buttons, pending text and failures are not built yet;
 * the row already opens and closes it through `actionBarStore`.
 */
export function ActionBar() {
  return <div id="history-action-bar" className="px-3 pb-2" />;
}
