// Where the outbox keeps its messages: in the shell's outbox folder on disk (the program's data
// folder), never in the page's storage; the attachments go over in pieces. Without a shell (a
// plain browser) they are kept in memory for as long as the page lives.
import { hasShell, invoke } from '../shell/bridge';
import type { AttachmentInfo } from './types';

// A piece of an attachment as it crosses to the shell (a third more as base64).
export const PIECE_BYTES = 1024 * 1024;

export interface KeptEntry {
  id: string;
  entry: string;
}

export interface OutboxStore {
  list(): Promise<KeptEntry[]>;
  save(id: string, entry: string): Promise<void>;
  writeFile(id: string, index: number, file: Blob): Promise<void>;
  readFile(id: string, index: number, info: AttachmentInfo): Promise<File>;
  remove(id: string): Promise<void>;
}

type Base64Bytes = Uint8Array & { toBase64?: () => string };
type Base64Decoder = { fromBase64?: (text: string) => Uint8Array };

export function toBase64(bytes: Uint8Array): string {
  const native = (bytes as Base64Bytes).toBase64;
  if (typeof native === 'function') return native.call(bytes);
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    text += String.fromCharCode.apply(null, Array.from(bytes.subarray(i, i + 0x8000)));
  }
  return btoa(text);
}

export function fromBase64(text: string): Uint8Array {
  const native = (Uint8Array as unknown as Base64Decoder).fromBase64;
  if (typeof native === 'function') return native(text);
  const raw = atob(text);
  const out = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
  return out;
}

async function bytesOf(blob: Blob): Promise<Uint8Array> {
  return new Uint8Array(await blob.arrayBuffer());
}

export const shellOutboxStore: OutboxStore = {
  async list() {
    const listed = await invoke<unknown>('plugin:outbox|list');
    if (!Array.isArray(listed)) return [];
    return listed.filter(
      (e): e is KeptEntry =>
        e !== null && typeof e === 'object' && typeof e.id === 'string' && typeof e.entry === 'string',
    );
  },
  async save(id, entry) {
    await invoke('plugin:outbox|save', { id, entry });
  },
  async writeFile(id, index, file) {
    // An empty file is still a file: its first (empty) piece makes it.
    let offset = 0;
    do {
      const piece = await bytesOf(file.slice(offset, offset + PIECE_BYTES));
      await invoke('plugin:outbox|write', { id, index, offset, data: toBase64(piece) });
      offset += piece.length;
    } while (offset < file.size);
  },
  async readFile(id, index, info) {
    const parts: BlobPart[] = [];
    let offset = 0;
    while (offset < info.size) {
      const text = await invoke<string>('plugin:outbox|read', { id, index, offset, length: PIECE_BYTES });
      const piece = fromBase64(typeof text === 'string' ? text : '');
      if (piece.length === 0) throw new Error(`attachment ${index} of ${id} ends early`);
      parts.push(piece as BlobPart);
      offset += piece.length;
    }
    return new File(parts, info.name, { type: info.type });
  },
  async remove(id) {
    await invoke('plugin:outbox|remove', { id });
  },
};

// Kept in memory only: for a page without the shell, and for tests.
export function memoryOutboxStore(): OutboxStore & { files: Map<string, Blob> } {
  const entries = new Map<string, string>();
  const files = new Map<string, Blob>();
  return {
    files,
    async list() {
      return [...entries].map(([id, entry]) => ({ id, entry }));
    },
    async save(id, entry) {
      entries.set(id, entry);
    },
    async writeFile(id, index, file) {
      files.set(`${id}/${index}`, file);
    },
    async readFile(id, index, info) {
      const blob = files.get(`${id}/${index}`);
      if (!blob) throw new Error(`attachment ${index} of ${id} is missing`);
      return new File([blob], info.name, { type: info.type });
    },
    async remove(id) {
      entries.delete(id);
      for (const key of [...files.keys()]) if (key.startsWith(`${id}/`)) files.delete(key);
    },
  };
}

export function defaultOutboxStore(): OutboxStore {
  return hasShell() ? shellOutboxStore : memoryOutboxStore();
}
