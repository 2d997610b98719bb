// Request builders every domain of `api` shares: a query text, and a call whose answer is checked
// against the shape it must have before anyone reads it.
import type { GenericSchema, InferOutput } from 'valibot';
import { dediRequest } from './request';

type QueryValue = string | number | boolean;

// Text values are URI-encoded; numbers and identifiers go in as they are.
export function query(params: readonly (readonly [string, QueryValue | null | undefined])[]): string {
  const parts = params
    .filter((entry): entry is readonly [string, QueryValue] => entry[1] !== null && entry[1] !== undefined)
    .map(([key, value]) => `${key}=${typeof value === 'string' ? encodeURIComponent(value) : String(value)}`);
  return parts.length > 0 ? `?${parts.join('&')}` : '';
}

// A read whose answer must have `shape`.
export function get<S extends GenericSchema>(path: string, shape: S): Promise<InferOutput<S> | null> {
  return dediRequest<InferOutput<S>>(path, { shape });
}

// A write; with `shape`, its answer must have it (the page reads it), else the answer is passed on unread.
export function send<S extends GenericSchema>(
  method: 'POST' | 'PUT' | 'DELETE',
  path: string,
  body: unknown,
  shape: S,
): Promise<InferOutput<S> | null>;
export function send(method: 'POST' | 'PUT' | 'DELETE', path: string, body?: unknown): Promise<unknown>;
export function send(
  method: 'POST' | 'PUT' | 'DELETE',
  path: string,
  body?: unknown,
  shape?: GenericSchema,
): Promise<unknown> {
  return dediRequest(path, {
    method,
    body: body === undefined ? null : JSON.stringify(body),
    ...(shape ? { shape } : {}),
  });
}

// The fields of `source` that are set, for updates that send only what changed.
export function pick<T extends object, K extends keyof T>(source: T, keys: readonly K[]): Partial<Pick<T, K>> {
  const out: Partial<Pick<T, K>> = {};
  for (const key of keys) if (source[key] !== undefined) out[key] = source[key];
  return out;
}
