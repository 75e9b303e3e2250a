import { useSyncExternalStore } from "react";

type Listener<S> = (state: S, previous: S) => void;
type SetState<S> = (partial: Partial<S> | ((state: S) => Partial<S> | S), replace?: boolean) => void;

export interface StoreApi<S> {
  getState: () => S;
  /** Merges fields (or an updater's result) into a fresh state; `replace` swaps the whole state instead. */
  setState: SetState<S>;
  getInitialState: () => S;
  subscribe: (listener: Listener<S>) => () => void;
}

/** A store, usable in a component as a selector hook. */
export type Store<S> = StoreApi<S> & (<T>(selector: (state: S) => T) => T);

/**
 * A small observable store: `set` merges fields into a fresh state object and tells subscribers the new and the
 * previous state; a result identical to the current state changes nothing. Selected through the hook, a
 * component re-renders only when its selected value changes identity.
 */
export function createStore<S>(initializer: (set: SetState<S>, get: () => S, api: StoreApi<S>) => S): Store<S> {
  let state: S;
  const listeners = new Set<Listener<S>>();

  const api: StoreApi<S> = {
    getState: () => state,
    setState: (partial, replace = false) => {
      const next = typeof partial === "function" ? partial(state) : partial;
      if (Object.is(next, state)) return;
      const previous = state;
      state = replace ? (next as S) : { ...state, ...next };
      for (const listener of listeners) listener(state, previous);
    },
    getInitialState: () => initialState,
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };

  const initialState = (state = initializer(api.setState, api.getState, api));

  function useStore<T>(selector: (state: S) => T): T {
    return useSyncExternalStore(
      api.subscribe,
      () => selector(state),
      () => selector(initialState),
    );
  }

  return Object.assign(useStore, api);
}
