import { badRequest } from '../http/core.js';
import { int, oneOf, optInt, optText, text } from '../http/input.js';

/**
 * Injected misbehaviour for tests: for the next `count` requests to a path, answer with a given status, after a
 * delay, with an HTML, plain-text, empty, JSON-error, given JSON or oversized body. Test control only.
 */
export type FaultBody = 'json' | 'raw' | 'html' | 'text' | 'empty' | 'oversized' | 'passthrough';

export interface Fault {
  id: number;
  /** Exact path, or a prefix ending in "*". */
  path: string;
  method: string | null;
  remaining: number;
  status: number;
  delayMs: number;
  body: FaultBody;
  text: string;
  sizeBytes: number;
}

const BODIES: readonly FaultBody[] = ['json', 'raw', 'html', 'text', 'empty', 'oversized', 'passthrough'];

export function parseFault(input: Record<string, unknown>, id: number): Fault {
  const path = text(input, 'path', { trim: true, max: 500 });
  if (!path.startsWith('/')) throw badRequest('Field "path" must start with "/"');
  const delayMs = optInt(input, 'delayMs', 0, 0, 120_000);
  const hasBody = input.body !== undefined && input.body !== null;
  const hasStatus = input.status !== undefined && input.status !== null;
  // A delay alone slows the real answer down; a body or status replaces it.
  const body: FaultBody = hasBody ? oneOf(input, 'body', BODIES) : hasStatus ? 'json' : 'passthrough';
  const defaultStatus = body === 'oversized' || body === 'passthrough' ? 200 : 500;
  const method = optText(input, 'method', '', { trim: true, max: 10 }).toUpperCase();
  return {
    id,
    path,
    method: method || null,
    remaining: input.count === undefined ? 1 : int(input, 'count', 1, 10_000),
    status: hasStatus ? int(input, 'status', 100, 599) : defaultStatus,
    delayMs,
    body,
    text: optText(input, 'text', '', { max: 1_000_000 }),
    sizeBytes: optInt(input, 'sizeBytes', 2_500_000, 1, 50_000_000),
  };
}

export class Faults {
  private list: Fault[] = [];
  private nextId = 1;

  add(input: Record<string, unknown>): Fault {
    const fault = parseFault(input, this.nextId++);
    this.list.push(fault);
    return fault;
  }

  all(): Fault[] {
    return this.list.map((f) => ({ ...f }));
  }

  clear(): void {
    this.list = [];
  }

  /** Takes one use of the first fault that matches the request, if any. */
  take(method: string, pathname: string): Fault | null {
    const fault = this.list.find(
      (f) =>
        f.remaining > 0 &&
        (f.method === null || f.method === method) &&
        (f.path.endsWith('*') ? pathname.startsWith(f.path.slice(0, -1)) : pathname === f.path),
    );
    if (!fault) return null;
    fault.remaining -= 1;
    if (fault.remaining === 0) this.list = this.list.filter((f) => f !== fault);
    return { ...fault };
  }
}

/** Pads a JSON answer to at least `size` bytes while keeping it valid and of the same shape. */
export function padAnswer(value: unknown, size: number): unknown {
  const current = Buffer.byteLength(JSON.stringify(value));
  const missing = Math.max(0, size - current);
  const padding = 'x'.repeat(missing + 16);
  if (Array.isArray(value)) {
    if (value.length && value[0] && typeof value[0] === 'object')
      return [{ ...(value[0] as object), padding }, ...value.slice(1)];
    return value;
  }
  if (value && typeof value === 'object') return { ...(value as object), padding };
  return value;
}
