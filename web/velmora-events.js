// A module's events for the rest of the page: each listener is told in turn.

/** @template {Record<string, any>} T */
export class Events {
  constructor() {
    /** @type {{[K in keyof T]?: ((detail: T[K]) => void)[]}} */
    this.listeners = {};
  }

  /** @template {keyof T} K @param {K} type @param {(detail: T[K]) => void} listener */
  on(type, listener) {
    (this.listeners[type] ||= []).push(listener);
  }

  /** @template {keyof T} K @param {K} type @param {T[K]} detail */
  emit(type, detail) {
    for (const listener of this.listeners[type] || []) listener(detail);
  }
}
