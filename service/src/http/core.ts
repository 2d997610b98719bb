import type http from 'node:http';
import Busboy from 'busboy';

export class HttpError extends Error {
  constructor(
    readonly status: number,
    message: string,
    readonly code?: string,
    readonly extra: Record<string, unknown> = {},
  ) {
    super(message);
  }
}

export const badRequest = (message: string, code?: string) => new HttpError(400, message, code);
export const notFound = (message = 'Not found') => new HttpError(404, message, 'not_found');
export const forbidden = (message: string, code?: string) => new HttpError(403, message, code);
export const conflict = (message: string, code?: string) => new HttpError(409, message, code);
export const unauthorized = (message = 'Authentication required') => new HttpError(401, message, 'unauthorized');

/** Largest JSON body accepted; a profile photo as a data URL is the biggest thing a JSON call carries. */
export const MAX_JSON_BYTES = 4 * 1024 * 1024;
/** Largest multipart send (all attachments together). */
export const MAX_MULTIPART_BYTES = 30 * 1024 * 1024;
export const MAX_FILE_BYTES = 25 * 1024 * 1024;

export interface UploadedFile {
  field: string;
  filename: string;
  contentType: string;
  data: Buffer;
}

export interface FormBody {
  fields: Record<string, string>;
  files: UploadedFile[];
}

export function readRaw(req: http.IncomingMessage, limit: number): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    let failed = false;
    req.on('data', (chunk: Buffer) => {
      if (failed) return;
      size += chunk.length;
      if (size > limit) {
        failed = true;
        reject(new HttpError(413, `Request body is larger than ${limit} bytes`, 'too_large'));
        req.resume();
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => {
      if (!failed) resolve(Buffer.concat(chunks));
    });
    req.on('error', (err) => {
      if (!failed) reject(err);
    });
  });
}

/** Reads a JSON body: empty means `{}`; anything but a JSON object is refused. */
export async function readJson(req: http.IncomingMessage): Promise<Record<string, unknown>> {
  const type = String(req.headers['content-type'] ?? '');
  const raw = await readRaw(req, MAX_JSON_BYTES);
  const text = raw.toString('utf8').trim();
  if (text === '') return {};
  if (type && !/json/i.test(type)) {
    throw badRequest(`Expected a JSON body (Content-Type: application/json), got ${type.split(';')[0]}`);
  }
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw badRequest('The request body is not valid JSON');
  }
  if (!value || typeof value !== 'object' || Array.isArray(value)) {
    throw badRequest('The request body must be a JSON object');
  }
  return value as Record<string, unknown>;
}

export function isMultipart(req: http.IncomingMessage): boolean {
  return /^multipart\/form-data/i.test(String(req.headers['content-type'] ?? ''));
}

/** Reads a multipart form: text fields (the last value of a repeated name wins) and every file. */
export function readMultipart(req: http.IncomingMessage): Promise<FormBody> {
  return new Promise((resolve, reject) => {
    let parser: Busboy.Busboy;
    try {
      parser = Busboy({
        headers: req.headers,
        limits: { fileSize: MAX_FILE_BYTES, files: 50, fields: 200, fieldSize: MAX_JSON_BYTES },
      });
    } catch {
      reject(badRequest('Malformed multipart body'));
      return;
    }
    const fields: Record<string, string> = {};
    const files: UploadedFile[] = [];
    let total = 0;
    let error: HttpError | null = null;
    const fail = (e: HttpError) => {
      if (!error) error = e;
    };
    parser.on('field', (name, value) => {
      fields[name] = value;
    });
    parser.on('file', (field, stream, info) => {
      const chunks: Buffer[] = [];
      stream.on('data', (chunk: Buffer) => {
        total += chunk.length;
        if (total > MAX_MULTIPART_BYTES) fail(new HttpError(413, 'Attachments are too large', 'too_large'));
        else chunks.push(chunk);
      });
      stream.on('limit', () =>
        fail(new HttpError(413, `An attachment is larger than ${MAX_FILE_BYTES} bytes`, 'too_large')),
      );
      stream.on('end', () => {
        files.push({
          field,
          filename: info.filename || 'attachment',
          contentType: info.mimeType || 'application/octet-stream',
          data: Buffer.concat(chunks),
        });
      });
    });
    parser.on('error', () => fail(badRequest('Malformed multipart body')));
    parser.on('close', () => {
      if (error) reject(error);
      else resolve({ fields, files });
    });
    req.on('error', () => fail(badRequest('Request aborted')));
    req.pipe(parser);
  });
}

export function sendJson(res: http.ServerResponse, status: number, value: unknown): void {
  const body = Buffer.from(JSON.stringify(value), 'utf8');
  res.writeHead(status, {
    'Content-Type': 'application/json; charset=utf-8',
    'Content-Length': body.length,
    'Cache-Control': 'no-store',
  });
  res.end(body);
}

export function errorBody(err: HttpError): Record<string, unknown> {
  return { error: err.message, ...(err.code ? { code: err.code } : {}), ...err.extra };
}
