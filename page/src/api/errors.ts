// The one way a failure becomes a user text. Texts the page and the service produce with values
// inside (statuses, limits, a transport failure's detail) are matched against their keys so
// that they show translated with the same values; any other text is looked up whole.
import { tk, translate, type PlaceholderValues } from '../core/locale';

export const DEFAULT_ERROR_FALLBACK = tk('Something went wrong');

// The texts matched with values, in matching order; what each placeholder may hold.
const DIGITS = '(\\d+)';
const ANY = '([\\s\\S]*)';
interface Template {
  key: string;
  placeholders: Readonly<Record<string, string>>;
  // Values translated before they are put in.
  translatedValues?: readonly string[];
}
const TEMPLATES: readonly Template[] = [
  {
    key: tk(
      'This message has {count} recipients, above the per-message limit of {limit}. Split it into smaller batches or contact support about bulk sending.',
    ),
    placeholders: { count: DIGITS, limit: DIGITS },
  },
  {
    key: tk('You have reached your {limit}. Please wait about {minutes} minute(s) before sending again.'),
    placeholders: { limit: '([\\s\\S]+?)', minutes: DIGITS },
    translatedValues: ['limit'],
  },
  { key: tk('Cannot reach the mail server (permission): {detail}'), placeholders: { detail: ANY } },
  { key: tk('Cannot reach the mail server: {detail}'), placeholders: { detail: ANY } },
  { key: tk('Sign-in failed ({status})'), placeholders: { status: DIGITS } },
  { key: tk('Verification failed ({status})'), placeholders: { status: DIGITS } },
  { key: tk('Empty response ({status})'), placeholders: { status: DIGITS } },
  { key: tk('Invalid JSON ({status})'), placeholders: { status: DIGITS } },
  { key: tk('Request failed ({status})'), placeholders: { status: DIGITS } },
];

// The sending limit the service names inside the sending-rate text.
export const SENDING_LIMIT_NAMES = [tk('hourly sending limit')] as const;

interface CompiledTemplate extends Template {
  pattern: RegExp;
  names: string[];
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

const COMPILED: readonly CompiledTemplate[] = TEMPLATES.map((template) => {
  const names: string[] = [];
  const source = template.key
    .split(/(\{[a-z]+\})/)
    .map((part) => {
      const name = /^\{([a-z]+)\}$/.exec(part)?.[1];
      if (name && template.placeholders[name]) {
        names.push(name);
        return template.placeholders[name];
      }
      return escapeRegExp(part);
    })
    .join('');
  return { ...template, names, pattern: new RegExp(`^${source}$`) };
});

function matchTemplate(text: string): string | null {
  for (const template of COMPILED) {
    const match = template.pattern.exec(text);
    if (!match) continue;
    const values: Record<string, string> = {};
    template.names.forEach((name, i) => {
      const value = match[i + 1] ?? '';
      values[name] = template.translatedValues?.includes(name) ? translate(value) : value;
    });
    return translate(template.key, values as PlaceholderValues);
  }
  return null;
}

const API_ERROR = /^API error \d+:\s*/;
const SEND_FAILURE = /^failed to send (?:the )?message:\s*([\s\S]*)$/i;

function nonEmptyText(value: unknown): string | null {
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : null;
}

function explain(text: string, fallback: string, depth: number): string {
  const trimmed = text.trim();
  if (trimmed === '') return fallback;
  const templated = matchTemplate(trimmed);
  if (templated !== null) return templated;
  if (depth > 8) return translate(trimmed);

  const api = API_ERROR.exec(trimmed);
  if (api) {
    const rest = trimmed.slice(api[0].length).trim();
    let parsed: unknown = null;
    try {
      parsed = JSON.parse(rest);
    } catch {
      parsed = null;
    }
    if (parsed !== null && typeof parsed === 'object') {
      const record = parsed as Record<string, unknown>;
      const inner = nonEmptyText(record.error) ?? nonEmptyText(record.message);
      if (inner !== null) return explain(inner, fallback, depth + 1);
    }
    if (rest !== '' && rest.length < 400 && !rest.startsWith('<')) return explain(rest, fallback, depth + 1);
    return fallback;
  }

  const send = SEND_FAILURE.exec(trimmed);
  if (send && send[1] && send[1].trim() !== '') return explain(send[1], fallback, depth + 1);

  return translate(trimmed);
}

// A failure text as the user sees it. The fallback (an English key unless `fallbackTranslated`)
// stands in for an empty text.
export function translateErrorText(
  text: string | null | undefined,
  fallback: string = DEFAULT_ERROR_FALLBACK,
  options: { fallbackTranslated?: boolean } = {},
): string {
  const shownFallback = options.fallbackTranslated ? fallback : translate(fallback);
  if (typeof text !== 'string' || text.trim() === '') return shownFallback;
  return explain(text, shownFallback, 0);
}

export function describeError(error: unknown, fallback: string = DEFAULT_ERROR_FALLBACK): string {
  if (error instanceof Error) return translateErrorText(error.message, fallback);
  if (typeof error === 'string' && error.trim() !== '') return translateErrorText(error, fallback);
  if (error !== null && typeof error === 'object') {
    const record = error as Record<string, unknown>;
    const text = nonEmptyText(record.message) ?? nonEmptyText(record.error) ?? nonEmptyText(record.msg);
    if (text !== null) return translateErrorText(text, fallback);
  }
  return translate(fallback);
}
