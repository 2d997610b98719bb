import type http from 'node:http';
import type { App } from '../app.js';
import type { SessionRow } from '../store/auth.js';
import type { UserRow } from '../store/users.js';

export interface Context {
  app: App;
  req: http.IncomingMessage;
  res: http.ServerResponse;
  url: URL;
  params: Record<string, string>;
  query: Record<string, string>;
  /** Set on routes that need a signed-in mailbox. */
  user: UserRow;
  session: SessionRow;
}

/** How a route is reached: open, with a bearer token, or only with test control switched on. */
export type Access = 'public' | 'user' | 'control';

export type Handler = (ctx: Context) => unknown;

/** A non-JSON answer (attachment downloads). */
export class RawResponse {
  constructor(
    readonly status: number,
    readonly headers: Record<string, string | number>,
    readonly body: Buffer,
  ) {}
}

interface Route {
  method: string;
  segments: string[];
  access: Access;
  handler: Handler;
}

export type Match =
  | { kind: 'found'; route: Route; params: Record<string, string> }
  | { kind: 'wrong-method'; allowed: string[] }
  | { kind: 'none' };

export class Router {
  private readonly routes: Route[] = [];

  add(method: string, pattern: string, access: Access, handler: Handler): void {
    this.routes.push({ method, segments: pattern.split('/').filter(Boolean), access, handler });
  }

  get(pattern: string, access: Access, handler: Handler): void {
    this.add('GET', pattern, access, handler);
  }
  post(pattern: string, access: Access, handler: Handler): void {
    this.add('POST', pattern, access, handler);
  }
  put(pattern: string, access: Access, handler: Handler): void {
    this.add('PUT', pattern, access, handler);
  }
  delete(pattern: string, access: Access, handler: Handler): void {
    this.add('DELETE', pattern, access, handler);
  }

  match(method: string, pathname: string): Match {
    const parts = pathname.split('/').filter(Boolean);
    let decoded: string[];
    try {
      decoded = parts.map((p) => decodeURIComponent(p));
    } catch {
      return { kind: 'none' };
    }
    const allowed = new Set<string>();
    for (const route of this.routes) {
      const params = matchSegments(route.segments, decoded);
      if (!params) continue;
      if (route.method === method || (method === 'HEAD' && route.method === 'GET')) {
        return { kind: 'found', route, params };
      }
      allowed.add(route.method);
    }
    return allowed.size ? { kind: 'wrong-method', allowed: [...allowed] } : { kind: 'none' };
  }
}

function matchSegments(pattern: string[], parts: string[]): Record<string, string> | null {
  if (pattern.length !== parts.length) return null;
  const params: Record<string, string> = {};
  for (let i = 0; i < pattern.length; i++) {
    const p = pattern[i]!;
    const v = parts[i]!;
    if (p.startsWith(':')) params[p.slice(1)] = v;
    else if (p !== v) return null;
  }
  return params;
}
