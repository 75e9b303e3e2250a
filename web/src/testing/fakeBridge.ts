import type { BridgeEvent, EventName, EventPayload, HistoryEntry, Platform, QuorvikBridge } from "../foundation/bridge";
import type { CommandArgs, CommandName } from "../foundation/commands";

/** Answers one command; the answer is left untyped so a test can hold it back or answer a partial value. */
type Responder<C extends CommandName = CommandName> = (args: CommandArgs<C>) => unknown;

/** What the program answers for a name it has no command for. */
export const unknownCommandFailure = (cmd: string) => `Command ${cmd} not found`;

/**
 * An in-memory page bridge for unit tests, of a program on `platform`: records every call, answers each command
 * through a responder (a thrown value becomes the rejection, like a failing native command) and delivers events on
 * demand.
 */
export function installFakeBridge(platform: Platform = "linux") {
  const calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  const responders = new Map<CommandName, Responder<never>>();
  const handlers = new Map<number, { event: string; handler: (event: BridgeEvent) => void }>();
  let nextId = 1;
  let lastSeq = 0; // the number of the last event sent, as the program numbers them

  const invoke = async (cmd: string, args: object) => {
    calls.push({ cmd, args: args as Record<string, unknown> });
    const responder = responders.get(cmd as CommandName);
    if (!responder) throw unknownCommandFailure(cmd);
    return responder(args as never);
  };

  const bridge: QuorvikBridge = {
    platform,
    invoke,
    invokeMarked: (cmd, args) => {
      // Taken when the call arrives, as the program does: the answer holds every event sent before it.
      const mark = lastSeq;
      return invoke(cmd, args).then((value) => ({ value, mark }));
    },
    listen: async (event, handler) => {
      const id = nextId++;
      handlers.set(id, { event, handler });
      calls.push({ cmd: "listen", args: { event } });
      return id;
    },
    unlisten: async (event, id) => {
      handlers.delete(id);
      calls.push({ cmd: "unlisten", args: { event, id } });
    },
  };
  (globalThis as unknown as { window: { __QUORVIK__: QuorvikBridge } }).window ??= {} as never;
  (globalThis as unknown as { window: { __QUORVIK__: QuorvikBridge } }).window.__QUORVIK__ = bridge;

  return {
    platform,
    calls,
    commands: () => calls.map((call) => call.cmd),
    respond<C extends CommandName>(cmd: C, responder: Responder<C>) {
      responders.set(cmd, responder as Responder<never>);
    },
    /** A command that fails with this value (a plain message or a structured failure). */
    fail(cmd: CommandName, failure: unknown) {
      responders.set(cmd, () => {
        throw failure;
      });
    },
    /** Sends an event of the program's event table, with a payload of its type. */
    emit<E extends EventName>(event: E, payload: EventPayload<E>) {
      lastSeq += 1;
      for (const [id, listener] of handlers) {
        if (listener.event === event) listener.handler({ event, id, payload, seq: lastSeq });
      }
    },
  };
}

export function entry(id: number, fields: Partial<HistoryEntry> = {}): HistoryEntry {
  return {
    id,
    text: `entry ${id}`,
    // A later id is a later capture unless the test says otherwise.
    capturedAt: new Date(Date.UTC(2025, 0, 1) + id * 1000).toISOString().replace("Z", "+00:00"),
    sequence: null,
    pinned: false,
    expiresAt: null,
    ...fields,
  };
}
