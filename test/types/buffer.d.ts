// The few members of Node's Buffer that the usage files touch, so that the
// check needs no type package for Node itself. A Buffer is a Uint8Array with
// more methods; nothing here makes it assignable from a number or a string.
interface Buffer extends Uint8Array {
  readUInt32BE(offset?: number): number;
  toString(encoding?: 'hex' | 'base64' | 'utf8'): string;
}
