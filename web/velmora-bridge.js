// The messages between Velmora's page and its audio thread (the worklet, or
// the page's stand-in while there is no sound device): the protocol's one
// definition. Each side registers a handler for each type it takes and sends
// through its Channel, which checks the type, its direction and its fields
// both ways; anything else is a problem said on the page. Nothing grows while
// either side sleeps: a state is sent only once the last was taken, the plan
// only when it changed, the page's asking only once the last was answered.

/** @typedef {"page" | "audio"} Side */
/**
 * @typedef {object} MessageSpec
 * @property {Side} from
 * @property {string[]} fields    what each message of the type carries
 * @property {string[]} [optional] what it may carry
 * @property {string} often
 */

export const MESSAGES = Object.freeze(/** @satisfies {Record<string, MessageSpec>} */ ({
  key: { from: "page", fields: ["key"], often: "each key or button (a virtual-key code)" },
  taken: { from: "page", fields: [], often: "once per state, when applied" },
  clock: { from: "page", fields: [], often: "while no state comes, once the last came" },
  mute: { from: "page", fields: ["on"], often: "when the system's controls pause or play" },
  hidden: { from: "page", fields: ["on"], often: "when the page is hidden or shown" },
  // snapshot: StateSnapshot bytes; plan: PlanSnapshot bytes, only when it
  // changed; handedAt: the device's time of the last frames handed over (the
  // page's watchdog); sentAt: the device's time of sending; startedMs: the
  // night's start-up; keys: [ms, key, chart shown] taken since the last state
  // (the night's journal, for a new context to carry it on).
  state: { from: "audio", fields: ["snapshot", "handedAt", "sentAt", "startedMs"],
           optional: ["plan", "keys"], often: "at each change and at the pacing's interval" },
  line: { from: "audio", fields: ["text"], often: "each line of stderr" },
  box: { from: "audio", fields: ["caption", "text", "icon"], often: "as shown" },
  quit: { from: "audio", fields: ["code"], often: "once, at the close path" },
  error: { from: "audio", fields: ["text"], often: "once, when the instance cannot start" },
  problem: { from: "audio", fields: ["text"], often: "a message the audio thread could not take" },
  // Only with a page opened for a test (?test): the processor's own record of
  // its samples, and where keys and absences fell.
  record: { from: "page", fields: ["on"], often: "test: start or stop the record" },
  stall: { from: "page", fields: [], often: "test: the processor stops handing frames over" },
  samples: { from: "audio", fields: ["frame", "bytes"], often: "test: each half-second" },
  keyAt: { from: "audio", fields: ["key", "frame"], often: "test: each key" },
  away: { from: "audio", fields: ["ms", "frames", "frame"], often: "test: each absence" },
}));
/** @typedef {keyof typeof MESSAGES} MessageType */

/** @typedef {{type: string, [field: string]: any}} Message */

export class Channel {
  /**
   * @param {Side} side  the side this channel speaks for
   * @param {(message: Message, transfer: Transferable[]) => void} post
   * @param {(text: string) => void} problem  where a message that breaks the table is said
   */
  constructor(side, post, problem) {
    this.side = side;
    this.post = post;
    this.problem = problem;
    /** @type {Map<MessageType, (message: Message) => void>} */
    this.handlers = new Map();
  }

  /**
   * Takes the messages of `type` from the other side.
   * @param {MessageType} type
   * @param {(message: Message) => void} handler
   */
  on(type, handler) {
    const spec = MESSAGES[type];
    if (!spec || spec.from === this.side) throw new Error(`${this.side} takes no ${type} message`);
    this.handlers.set(type, handler);
    return this;
  }

  /**
   * @param {MessageType} type
   * @param {Record<string, any>} [fields]
   * @param {Transferable[]} [transfer]
   */
  send(type, fields = {}, transfer = []) {
    const message = { type, ...fields };
    if (this.broken(message, this.side)) return;
    this.post(message, transfer);
  }

  /** A message from the other side, to its handler. @param {unknown} data */
  receive(data) {
    const message = /** @type {Message} */ (data);
    if (this.broken(message, this.side === "page" ? "audio" : "page")) return;
    const handler = this.handlers.get(/** @type {MessageType} */ (message.type));
    if (handler) handler(message);
    else this.problem(`the ${this.side} has no handler for a ${message.type} message`);
  }

  /** What is wrong with `message` from `from`, said; false if nothing.
   * @param {Message} message @param {Side} from */
  broken(message, from) {
    const isObject = message !== null && typeof message === "object";
    const type = isObject ? String(message.type) : "";
    /** @type {MessageSpec | null} */
    const spec = isObject && Object.prototype.hasOwnProperty.call(MESSAGES, type)
      ? MESSAGES[/** @type {MessageType} */ (type)] : null;
    let why = "";
    if (!isObject) why = `a message that is no object (${String(message).slice(0, 40)})`;
    else if (!spec) why = `a message of no known type (${type})`;
    else if (spec.from !== from) why = `a ${type} message from the ${from}, which never sends one`;
    else {
      const missing = spec.fields.filter((field) => !(field in message));
      const extra = Object.keys(message).filter(
        (field) => field !== "type" && !spec.fields.includes(field) &&
                   !(spec.optional || []).includes(field));
      if (missing.length) why = `a ${type} message without ${missing.join(", ")}`;
      else if (extra.length) why = `a ${type} message with ${extra.join(", ")}, not in its table`;
    }
    if (why) this.problem("velmora's bridge: " + why);
    return why !== "";
  }
}
