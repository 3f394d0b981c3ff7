// What preload.js exposes to the page, for type-checking renderer.js.
interface Window {
  qxwire: {
    marshal(body: string, key: number, compressed: boolean): Promise<string>;
    verify(frame: string): Promise<import('qxwire').FrameCheck>;
    token(): Promise<import('qxwire').TokenFields>;
  };
}
