// Calls to the native side and subscriptions to its events, through the page bridge that the program
// installs before any page script runs (see docs/bridge.md at the root of the repository).

import {
  type CommandAnswer,
  type CommandArgs,
  type CommandName,
  HISTORY_ENTRY,
  type HistoryEntry,
  type Shape,
  type ShapeType,
} from "./commands";

export type { HistoryEntry } from "./commands";

/**
 * One event as the bridge delivers it. `seq` numbers all events in the order they are sent (from 1 up), the same
 * sequence as the marks on command answers.
 */
export interface BridgeEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
  seq: number;
}

/**
 * An answer with its mark: the `seq` of the last event sent before the command ran. Whatever the command read
 * already holds the events up to the mark; later ones may be missing from it.
 */
export interface Marked<T> {
  value: T;
  mark: number;
}

/** The systems the program runs on, as the bridge names them. */
export const PLATFORMS = ["linux", "windows"] as const;
export type Platform = (typeof PLATFORMS)[number];

export interface QuorvikBridge {
  /** The system the program runs on, so that the page's texts name its facilities. */
  readonly platform: Platform;
  invoke(cmd: string, args: object): Promise<unknown>;
  invokeMarked(cmd: string, args: object): Promise<Marked<unknown>>;
  listen(event: string, handler: (event: BridgeEvent) => void): Promise<number>;
  unlisten(event: string, id: number): Promise<void>;
}

declare global {
  interface Window {
    __QUORVIK__: QuorvikBridge;
  }
}

/** The system the program runs on, as the bridge says it before any page script runs. */
export function nativePlatform(): Platform {
  return window.__QUORVIK__.platform;
}

/**
 * The events the program sends, each with its payload's shape. A test checks this table against the contract the
 * native tests write, as it checks the command table.
 */
export const EVENTS = {
  "history://entry-added": HISTORY_ENTRY,
  "history://entries-removed": ["integer"],
} as const satisfies Record<string, Shape>;

export type EventName = keyof typeof EVENTS;
/** What an event carries. */
export type EventPayload<E extends EventName> = ShapeType<(typeof EVENTS)[E]>;

export const ENTRY_ADDED = "history://entry-added" satisfies EventName;
export const ENTRIES_REMOVED = "history://entries-removed" satisfies EventName;

/** The argument list of a command: the object may be left out when the command takes no argument. */
type ArgsParameter<C extends CommandName> = object extends CommandArgs<C> ? [args?: CommandArgs<C>] : [args: CommandArgs<C>];

/**
 * Runs a native command; rejects with its failure value unchanged (a string or a structured failure, see
 * `CommandFailure`). The name, the arguments and the answer's type come from the command table.
 */
export function invokeCommand<C extends CommandName>(command: C, ...[args]: ArgsParameter<C>): Promise<CommandAnswer<C>> {
  return window.__QUORVIK__.invoke(command, args ?? {}) as Promise<CommandAnswer<C>>;
}

/** Like `invokeCommand`, with the answer's mark. */
export function invokeCommandMarked<C extends CommandName>(
  command: C,
  ...[args]: ArgsParameter<C>
): Promise<Marked<CommandAnswer<C>>> {
  return window.__QUORVIK__.invokeMarked(command, args ?? {}) as Promise<Marked<CommandAnswer<C>>>;
}

export type Unlisten = () => void;

/**
 * Subscribes to a native event; resolves with the function that ends the subscription. The payload's type comes
 * from the event table.
 */
export async function listenToEvent<E extends EventName>(
  event: E,
  callback: (event: BridgeEvent<EventPayload<E>>) => void,
): Promise<Unlisten> {
  const bridge = window.__QUORVIK__;
  const id = await bridge.listen(event, callback as (event: BridgeEvent) => void);
  return () => {
    void bridge.unlisten(event, id).catch(() => undefined);
  };
}

export function onEntryAdded(callback: (entry: HistoryEntry, seq: number) => void): Promise<Unlisten> {
  return listenToEvent(ENTRY_ADDED, (event) => callback(event.payload, event.seq));
}

export function onEntriesRemoved(callback: (ids: number[], seq: number) => void): Promise<Unlisten> {
  return listenToEvent(ENTRIES_REMOVED, (event) => callback(event.payload, event.seq));
}
