// Host names of links from mail as a reader should see them. A host written in another script
// arrives in its ASCII form ("xn--…"); it is shown in its own letters only when those letters
// cannot pass for other ones: a label that mixes scripts, or whose letters all imitate Latin ones
// ("аррӏе" in Cyrillic), or that holds symbols, is a look-alike and is shown as ASCII.

// ---------------------------------------------------------------------------------------------
// Punycode (RFC 3492), decoding only: the engine's URL parser does the encoding.

const BASE = 36;
const T_MIN = 1;
const T_MAX = 26;
const SKEW = 38;
const DAMP = 700;
const INITIAL_BIAS = 72;
const INITIAL_N = 128;
const MAX_INT = 0x7fffffff;

function adapt(delta: number, points: number, first: boolean): number {
  let d = first ? Math.floor(delta / DAMP) : delta >> 1;
  d += Math.floor(d / points);
  let k = 0;
  while (d > ((BASE - T_MIN) * T_MAX) >> 1) {
    d = Math.floor(d / (BASE - T_MIN));
    k += BASE;
  }
  return k + Math.floor(((BASE - T_MIN + 1) * d) / (d + SKEW));
}

function digitOf(code: number): number {
  if (code >= 0x30 && code <= 0x39) return code - 22;
  if (code >= 0x41 && code <= 0x5a) return code - 0x41;
  if (code >= 0x61 && code <= 0x7a) return code - 0x61;
  return BASE;
}

/** The Unicode form of one punycode label (without "xn--"); null when it is not valid punycode. */
export function decodePunycode(input: string): string | null {
  const output: number[] = [];
  const delimiter = input.lastIndexOf('-');
  const basic = delimiter < 0 ? 0 : delimiter;
  for (let j = 0; j < basic; j++) {
    const code = input.charCodeAt(j);
    if (code >= 0x80) return null;
    output.push(code);
  }
  let n = INITIAL_N;
  let bias = INITIAL_BIAS;
  let i = 0;
  for (let index = basic > 0 ? basic + 1 : 0; index < input.length;) {
    const oldI = i;
    let w = 1;
    for (let k = BASE; ; k += BASE) {
      if (index >= input.length) return null;
      const digit = digitOf(input.charCodeAt(index++));
      if (digit >= BASE) return null;
      i += digit * w;
      if (i > MAX_INT) return null;
      const t = k <= bias ? T_MIN : k >= bias + T_MAX ? T_MAX : k - bias;
      if (digit < t) break;
      w *= BASE - t;
      if (w > MAX_INT) return null;
    }
    const points = output.length + 1;
    bias = adapt(i - oldI, points, oldI === 0);
    n += Math.floor(i / points);
    i %= points;
    if (n > 0x10ffff) return null;
    output.splice(i, 0, n);
    i++;
  }
  return String.fromCodePoint(...output);
}

// ---------------------------------------------------------------------------------------------
// Scripts

const SCRIPTS = [
  'Latin',
  'Cyrillic',
  'Greek',
  'Armenian',
  'Georgian',
  'Hebrew',
  'Arabic',
  'Han',
  'Hiragana',
  'Katakana',
  'Bopomofo',
  'Hangul',
  'Thai',
  'Devanagari',
  'Bengali',
  'Tamil',
  'Cherokee',
  'Ethiopic',
] as const;
const SCRIPT_TESTS = SCRIPTS.map((name) => [name, new RegExp(`\\p{Script=${name}}`, 'u')] as const);
const COMMON = /[\p{Script=Common}\p{Script=Inherited}]/u;

// Scripts that are written together in one name: Japanese, Chinese and Korean with Latin.
const MIXES_ALLOWED: readonly ReadonlySet<string>[] = [
  new Set(['Latin', 'Han', 'Hiragana', 'Katakana']),
  new Set(['Latin', 'Han', 'Bopomofo']),
  new Set(['Latin', 'Han', 'Hangul']),
];

// Letters that read as Latin ones, by script: a label made of these alone imitates a Latin name.
const LATIN_LOOKALIKES: Readonly<Record<string, string>> = {
  Cyrillic: 'асԁеһіјӏорԛѕԝхуүпгькӡ',
  Greek: 'οραυνικχεηωγτϲϳ',
  Armenian: 'ագզհյոսւօցռք',
  // Its letters are nearly all capitals of Latin ones, and names in it are not in use.
  Cherokee: 'ꭰꭱꭲꭳꭴꭵꭶꭷꭸꭹꭺꭻꭼꭽꭾꭿꮀꮁꮂꮃꮄꮅꮆꮇꮈꮉꮊꮋꮌꮍꮎꮏꮐꮑꮒꮓꮔꮕꮖꮗꮘꮙꮚꮛꮜꮝꮞꮟꮠꮡꮢꮣꮤꮥꮦꮧꮨꮩꮪꮫꮬꮭꮮꮯꮰꮱꮲꮳꮴꮵꮶꮷꮸꮹꮺꮻꮼꮽꮾꮿ',
};
// Latin letters outside ASCII that pass for ASCII ones (dotless i, script a and g, …).
const LATIN_IMPOSTORS = /[ıȷɑɡɩɪʟɒɔꞵſƖǀ]/u;

function scriptOf(char: string): string | null {
  if (COMMON.test(char)) return null;
  for (const [name, test] of SCRIPT_TESTS) if (test.test(char)) return name;
  return 'Other';
}

export type HostConcern = 'mixed-scripts' | 'imitates-latin' | 'symbols' | 'not-punycode';

/** What makes one Unicode label a look-alike; null when it reads as what it is. */
export function labelConcern(label: string): HostConcern | null {
  const scripts = new Set<string>();
  for (const char of label) {
    const script = scriptOf(char);
    if (script === null) {
      // Digits and the hyphen belong in names; other common characters (slashes, dots and
      // letters-like symbols) in a name imitate its punctuation.
      if (!/[0-9-]/.test(char)) return 'symbols';
      continue;
    }
    scripts.add(script);
  }
  if (scripts.size > 1 && !MIXES_ALLOWED.some((allowed) => [...scripts].every((s) => allowed.has(s)))) {
    return 'mixed-scripts';
  }
  const [only] = [...scripts];
  if (scripts.size === 1 && only === 'Latin' && LATIN_IMPOSTORS.test(label)) return 'imitates-latin';
  const lookalikes = only !== undefined ? LATIN_LOOKALIKES[only] : undefined;
  if (scripts.size === 1 && lookalikes !== undefined) {
    const letters = [...label].filter((char) => scriptOf(char) !== null);
    if (letters.every((char) => lookalikes.includes(char))) return 'imitates-latin';
  }
  return null;
}

export interface ShownHost {
  /** The host as the reader should see it: its own letters, or ASCII for a look-alike. */
  text: string;
  /** The ASCII form the engine uses. */
  ascii: string;
  concern: HostConcern | null;
}

/** An ASCII host (as a parsed URL gives it) for display, and whether it is a look-alike. */
export function showHost(asciiHost: string): ShownHost {
  const ascii = asciiHost.toLowerCase();
  let concern: HostConcern | null = null;
  const labels = ascii.split('.').map((label) => {
    if (!label.startsWith('xn--')) return label;
    const decoded = decodePunycode(label.slice(4));
    const found = decoded === null ? 'not-punycode' : labelConcern(decoded);
    concern ??= found;
    return decoded ?? label;
  });
  return { text: concern === null ? labels.join('.') : ascii, ascii, concern };
}

// ---------------------------------------------------------------------------------------------
// The link status line

export interface LinkStatusParts {
  /** Scheme and host, emphasised: what decides where the link goes. */
  head: string;
  /** The rest, shortened in the middle. */
  rest: string;
}

export const STATUS_REST_CHARS = 64;

function shorten(text: string, max: number): string {
  const chars = Array.from(text);
  if (chars.length <= max) return text;
  const keepEnd = Math.floor(max / 3);
  return `${chars.slice(0, max - keepEnd - 1).join('')}…${chars.slice(chars.length - keepEnd).join('')}`;
}

function decodedPart(text: string): string {
  try {
    return decodeURI(text);
  } catch {
    return text;
  }
}

/** How the status line shows a link's destination; null for nothing to show. */
export function linkStatusParts(address: string, maxRest: number = STATUS_REST_CHARS): LinkStatusParts | null {
  const target = address.trim();
  if (target === '') return null;
  let url: URL;
  try {
    url = new URL(target);
  } catch {
    return { head: '', rest: shorten(target, maxRest) };
  }
  if (url.protocol === 'mailto:') {
    const query = url.search ? shorten(decodedPart(url.search), maxRest) : '';
    return { head: `mailto:${decodedPart(url.pathname)}`, rest: query };
  }
  if (url.host === '')
    return { head: url.protocol, rest: shorten(decodedPart(url.href.slice(url.protocol.length)), maxRest) };
  const user = url.username !== '' || url.password !== '' ? `${decodedPart(url.username)}@` : '';
  const host = showHost(url.hostname).text + (url.port ? `:${url.port}` : '');
  // A user name before the host is shown too: it is the trick, and the host after it is the truth.
  const rest = `${url.pathname === '/' && !url.search && !url.hash ? '' : url.pathname}${url.search}${url.hash}`;
  return { head: `${url.protocol}//${user}${host}`, rest: shorten(decodedPart(rest), maxRest) };
}
