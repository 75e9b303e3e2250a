import { create, type StateCreator, type StoreApi, type UseBoundStore } from "zustand";

// A small observable store: `set` merges fields (or an updater's result) into a fresh state object and
// notifies subscribers with (state, previous); an identical result changes nothing. The store is also a
// selector hook that re-renders its component only when the selected value changes identity.
export type Store<S> = UseBoundStore<StoreApi<S>>;

export function createStore<S>(initializer: StateCreator<S, [], []>): Store<S> {
  return create<S>()(initializer);
}
