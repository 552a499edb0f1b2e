// Text to and from the instances' memory, on either thread (the audio thread
// has no TextEncoder or TextDecoder in every engine), and the option words
// judged before they reach the C++: what fits with its terminator goes in,
// the rest is refused and said.

/**
 * The UTF-8 bytes of `text`, or null when it holds a lone surrogate (no
 * character at all).
 * @param {string} text
 * @returns {number[] | null}
 */
export function utf8(text) {
  const bytes = [];
  for (let i = 0; i < text.length; ++i) {
    let c = text.charCodeAt(i);
    if (c >= 0xd800 && c <= 0xdfff) {
      const next = text.charCodeAt(i + 1);
      if (c > 0xdbff || !(next >= 0xdc00 && next <= 0xdfff)) return null;
      c = 0x10000 + ((c - 0xd800) << 10) + (next - 0xdc00);
      ++i;
    }
    if (c < 0x80) bytes.push(c);
    else if (c < 0x800) bytes.push(0xc0 | (c >> 6), 0x80 | (c & 63));
    else if (c < 0x10000) bytes.push(0xe0 | (c >> 12), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
    else bytes.push(0xf0 | (c >> 18), 0x80 | ((c >> 12) & 63), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
  }
  return bytes;
}

/**
 * The text at `pointer` in `memory`: `length` bytes, or up to its terminator.
 * @param {WebAssembly.Memory} memory
 * @param {number} pointer
 * @param {number} [length]
 */
export function readText(memory, pointer, length) {
  const all = new Uint8Array(memory.buffer, pointer);
  const bytes = all.subarray(0, length === undefined ? all.indexOf(0) : length);
  let text = "";
  for (let i = 0; i < bytes.length; ++i) text += String.fromCharCode(bytes[i]);
  try {
    return decodeURIComponent(escape(text));
  } catch (e) {
    return text;  // not UTF-8: the bytes as they are
  }
}

/**
 * Writes `text` with its terminator into the `capacity` bytes at `pointer`;
 * false (and an empty text there) when it does not fit or is not text.
 * @param {WebAssembly.Memory} memory
 * @param {number} pointer
 * @param {number} capacity
 * @param {string} text
 */
export function writeText(memory, pointer, capacity, text) {
  const bytes = utf8(text);
  const room = new Uint8Array(memory.buffer, pointer, capacity);
  const fits = bytes !== null && bytes.length < capacity && !bytes.includes(0);
  if (fits) room.set(bytes);
  room[fits ? bytes.length : 0] = 0;
  return fits;
}

/**
 * The option words of the address or the form, split as velmora splits them,
 * judged for the `capacity` bytes the instances have: the words kept (in
 * their order, while they fit with their terminator) and one line of what was
 * refused, or "".
 * @param {string} text
 * @param {number} capacity
 */
export function judgeWords(text, capacity) {
  const kept = [];
  /** @type {string[]} */
  const refused = [];
  let used = 1;  // the terminator
  for (const word of text.split(/[ \t\n\v\f\r]+/)) {
    if (word === "") continue;
    const bytes = utf8(word);
    const shown = JSON.stringify(word.length > 16 ? word.slice(0, 15) + "…" : word);
    if (bytes === null || word.includes("\0") || word.includes("\ufffd")) {
      refused.push(shown + " (not text)");
    } else if (used + bytes.length + (kept.length ? 1 : 0) > capacity) {
      refused.push(shown + " (no room)");
    } else {
      used += bytes.length + (kept.length ? 1 : 0);
      kept.push(word);
    }
  }
  let line = "";
  if (refused.length) {
    const listed = refused.slice(0, 3).join(", ");
    const more = refused.length > 3 ? ` and ${refused.length - 3} more` : "";
    line = `Option words left out: ${listed}${more}; the words fit in ${capacity - 1} bytes.`;
  }
  return { words: kept.join(" "), line };
}
