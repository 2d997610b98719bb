// The security tab's rules that need no rendering: what counts as a six-digit code, the app-password
// limit, how an app password's last use reads, and the text file of recovery codes.
import type { AppPassword } from '../../../../types/dedi';
import { translate } from '../../core/locale';

// The service answers without `max` when it keeps the usual limit.
export const DEFAULT_APP_PASSWORD_LIMIT = 20;

// Authenticator apps show the code in groups ("123 456"); the service reads it without white space.
export function isSixDigitCode(code: string): boolean {
  return /^\d{6}$/.test(code.replace(/\s/g, ''));
}

export function appPasswordLimit(state: { max?: number | null }): number {
  const max = state.max;
  return typeof max === 'number' && Number.isFinite(max) && max >= 0 ? max : DEFAULT_APP_PASSWORD_LIMIT;
}

export function atAppPasswordLimit(state: { passwords: unknown[]; max?: number | null }): boolean {
  return state.passwords.length >= appPasswordLimit(state);
}

function shortDate(value: string): string | null {
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return null;
  // The web view's own locale, as every other date of the system settings would read.
  return new Intl.DateTimeFormat(undefined, { dateStyle: 'short' }).format(date);
}

export function lastUsedText(entry: Pick<AppPassword, 'lastUsedAt' | 'lastUsedIp'>): string {
  const date = entry.lastUsedAt ? shortDate(entry.lastUsedAt) : null;
  if (!date) return translate('Never used');
  return entry.lastUsedIp
    ? translate('Last used {date} from {ip}', { date, ip: entry.lastUsedIp })
    : translate('Last used {date}', { date });
}

// One code a line, as "Copy codes" puts them on the clipboard and "Save as text" writes them.
export function recoveryCodesText(codes: readonly string[]): string {
  return codes.join('\n');
}
