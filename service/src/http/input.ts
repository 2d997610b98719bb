import { badRequest } from './core.js';

/** Readers for fields of a JSON body or a query. Each refuses a wrong type with a 400 that names the field. */

type Source = Record<string, unknown>;

export interface TextOptions {
  /** Longest accepted text, in characters. */
  max?: number;
  trim?: boolean;
}

export function text(src: Source, key: string, options: TextOptions = {}): string {
  const value = src[key];
  if (value === undefined || value === null) throw badRequest(`Missing field "${key}"`);
  if (typeof value !== 'string') throw badRequest(`Field "${key}" must be text`);
  const result = options.trim ? value.trim() : value;
  if (options.max !== undefined && result.length > options.max) {
    throw badRequest(`Field "${key}" is longer than ${options.max} characters`);
  }
  return result;
}

export function optText(src: Source, key: string, fallback: string, options: TextOptions = {}): string {
  if (src[key] === undefined || src[key] === null) return fallback;
  return text(src, key, options);
}

/** Text that must not be blank. */
export function requiredText(src: Source, key: string, options: TextOptions = {}): string {
  const value = text(src, key, { ...options, trim: options.trim ?? true });
  if (value.trim() === '') throw badRequest(`Field "${key}" must not be empty`);
  return value;
}

export function bool(src: Source, key: string): boolean {
  const value = src[key];
  if (typeof value !== 'boolean') throw badRequest(`Field "${key}" must be true or false`);
  return value;
}

export function optBool(src: Source, key: string, fallback: boolean): boolean {
  if (src[key] === undefined || src[key] === null) return fallback;
  return bool(src, key);
}

/** A whole number of a JSON body (a number, not text). */
export function int(src: Source, key: string, min = 0, max = Number.MAX_SAFE_INTEGER): number {
  const value = src[key];
  if (typeof value !== 'number' || !Number.isInteger(value) || value < min || value > max) {
    throw badRequest(`Field "${key}" must be a whole number from ${min} to ${max}`);
  }
  return value;
}

export function optInt(src: Source, key: string, fallback: number, min = 0, max = Number.MAX_SAFE_INTEGER): number {
  if (src[key] === undefined || src[key] === null) return fallback;
  return int(src, key, min, max);
}

/** A whole number of a query, where every value is text. */
export function queryInt(
  query: Record<string, string>,
  key: string,
  fallback: number,
  min: number,
  max: number,
): number {
  const value = query[key];
  if (value === undefined || value === '') return fallback;
  const n = /^\d{1,15}$/.test(value.trim()) ? Number(value) : Number.NaN;
  if (!Number.isInteger(n) || n < min || n > max)
    throw badRequest(`Query "${key}" must be a whole number from ${min} to ${max}`);
  return n;
}

export function oneOf<T extends string>(src: Source, key: string, allowed: readonly T[]): T {
  const value = src[key];
  if (typeof value !== 'string' || !(allowed as readonly string[]).includes(value)) {
    throw badRequest(`Field "${key}" must be one of: ${allowed.join(', ')}`);
  }
  return value as T;
}

export function uidList(src: Source, key = 'uids'): number[] {
  const value = src[key];
  if (!Array.isArray(value) || value.length === 0) throw badRequest(`Field "${key}" must be a non-empty list of uids`);
  if (value.length > 10000) throw badRequest(`Field "${key}" lists more than 10000 uids`);
  return value.map((v) => {
    if (typeof v !== 'number' || !Number.isInteger(v) || v < 1)
      throw badRequest(`Field "${key}" must list positive whole numbers`);
    return v;
  });
}

export function textList(src: Source, key: string): string[] {
  const value = src[key];
  if (value === undefined || value === null) return [];
  if (!Array.isArray(value) || value.some((v) => typeof v !== 'string'))
    throw badRequest(`Field "${key}" must be a list of texts`);
  return value as string[];
}

/** A positive id taken from a path segment. */
export function pathId(value: string | undefined, what = 'id'): number {
  if (!value || !/^\d{1,15}$/.test(value) || Number(value) < 1) throw badRequest(`Invalid ${what}`);
  return Number(value);
}

export function queryObject(url: URL): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [k, v] of url.searchParams) out[k] = v;
  return out;
}

const EMAIL = /^[^\s@<>(),;:"[\]\\]+@[^\s@<>(),;:"[\]\\]+\.[^\s@<>(),;:"[\]\\]+$/;

export function isEmail(value: string): boolean {
  return value.length <= 254 && EMAIL.test(value);
}

export function email(src: Source, key: string): string {
  const value = text(src, key, { trim: true, max: 254 });
  if (!isEmail(value)) throw badRequest(`Field "${key}" must be an email address`);
  return value.toLowerCase();
}

const DATE = /^\d{4}-\d{2}-\d{2}$/;

/** A yyyy-mm-dd date text, or empty. */
export function dateOrEmpty(src: Source, key: string): string {
  const value = optText(src, key, '', { trim: true, max: 10 });
  if (value !== '' && (!DATE.test(value) || Number.isNaN(Date.parse(`${value}T00:00:00Z`)))) {
    throw badRequest(`Field "${key}" must be a date (yyyy-mm-dd) or empty`);
  }
  return value;
}

const COLOR = /^#[0-9a-fA-F]{6}$/;

export function color(src: Source, key: string): string {
  const value = text(src, key, { trim: true });
  if (!COLOR.test(value)) throw badRequest(`Field "${key}" must be a colour in the form #RRGGBB`);
  return value.toUpperCase();
}
