// What the audio worklet's global scope has beside the language (TypeScript's
// libraries have the page's side only).
declare class AudioWorkletProcessor {
  readonly port: MessagePort;
  constructor(options?: unknown);
}
declare function registerProcessor(
    name: string, processor: new (options: any) => AudioWorkletProcessor): void;
declare const currentFrame: number;
