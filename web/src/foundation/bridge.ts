// Calls to the native side and subscriptions to its events, through the page bridge that the program
// installs before any page script runs (see docs/bridge.md at the root of the repository).

/** The payload of "history://entry-added" and the element type of list_history. */
export interface HistoryEntry {
  id: number;
  text: string;
  capturedAt: string;
  sequence: number | null;
  pinned: boolean;
  expiresAt: string | null;
  /** The text holds only the first 65,536 code points of a longer entry (get_entry_text gives it whole). */
  textTruncated?: boolean;
}

/** One event as the bridge delivers it; the page uses only its payload. */
export interface BridgeEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export interface QuorvikBridge {
  invoke(cmd: string, args: object): Promise<unknown>;
  listen(event: string, handler: (event: BridgeEvent) => void): Promise<number>;
  unlisten(event: string, id: number): Promise<void>;
}

declare global {
  interface Window {
    __QUORVIK__: QuorvikBridge;
  }
}

export const ENTRY_ADDED = "history://entry-added";
export const ENTRIES_REMOVED = "history://entries-removed";

/** Runs a native command; rejects with its failure value unchanged (a string or a structured failure). */
export function invokeCommand<T>(command: string, args: object = {}): Promise<T> {
  return window.__QUORVIK__.invoke(command, args) as Promise<T>;
}

export type Unlisten = () => void;

/** Subscribes to a native event; resolves with the function that ends the subscription. */
export async function listenToEvent<T>(event: string, callback: (event: BridgeEvent<T>) => void): Promise<Unlisten> {
  const bridge = window.__QUORVIK__;
  const id = await bridge.listen(event, callback as (event: BridgeEvent) => void);
  return () => {
    void bridge.unlisten(event, id).catch(() => undefined);
  };
}

export function onEntryAdded(callback: (entry: HistoryEntry) => void): Promise<Unlisten> {
  return listenToEvent<HistoryEntry>(ENTRY_ADDED, (event) => callback(event.payload));
}

export function onEntriesRemoved(callback: (ids: number[]) => void): Promise<Unlisten> {
  return listenToEvent<number[]>(ENTRIES_REMOVED, (event) => callback(event.payload));
}
