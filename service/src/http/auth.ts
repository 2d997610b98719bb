import type http from 'node:http';
import type { App } from '../app.js';
import { sessionByToken, type SessionRow } from '../store/auth.js';
import { userById, type UserRow } from '../store/users.js';
import { unauthorized } from './core.js';

export function bearerToken(req: http.IncomingMessage): string | null {
  const header = req.headers.authorization;
  if (!header) return null;
  const match = /^Bearer\s+(\S+)\s*$/i.exec(header);
  return match ? match[1]! : null;
}

/** The mailbox and session of the request's bearer token; 401 for a missing, unknown or revoked token. */
export function authenticate(app: App, req: http.IncomingMessage): { user: UserRow; session: SessionRow } {
  const token = bearerToken(req);
  if (!token) throw unauthorized('Authentication required');
  const session = sessionByToken(app.db, token);
  const user = session ? userById(app.db, session.user_id) : undefined;
  if (!session || !user) throw unauthorized('Session expired or token not recognised');
  return { user, session };
}
