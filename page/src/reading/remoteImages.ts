// Remote content held back from a sanitised mail body until the reader allows it. The frame's own
// policy already refuses it; the addresses are taken out of the markup as well, so that nothing
// of the engine (a speculative load, a name lookup ahead of a load) gets to see a sender's server
// while the reader has not said yes. What stays: data: images, the message's own inline
// attachments (cid: references, pointed at the attachment on the user's own mail service), and
// relative references, which can only name the app's own files.
//
// Markup is read in an inert document; CSS is read by the engine's own parser (a constructed
// style sheet that is never applied), so an address cannot hide behind escapes or comments, and
// what is written back is checked once more. Where the CSS cannot be read, a style that could
// name an address goes whole.
import { compactUrl, schemeOf } from './sanitize';

export interface HoldBackOptions {
  /** The reader allows remote content for this message: only cid: references are resolved. */
  allowRemote: boolean;
  /** The message's inline images: content id (lower case, without brackets) → address. */
  inline?: ReadonlyMap<string, string>;
}

export interface HeldBackBody {
  html: string;
  /** Distinct remote addresses taken out, that "Show images" would let load. */
  heldBack: number;
  /** The inline images' addresses now in the body, for the document's policy. */
  inlineSources: readonly string[];
}

type Kind = 'local' | 'cid' | 'remote';

// A reference with two slashes (or backslashes, which browsers read as slashes) at its start
// names another server on the page's scheme.
const NETWORK_PATH = /^[/\\]{2}/;

function kindOf(address: string): Kind {
  const compact = compactUrl(address);
  if (compact === '' || compact.startsWith('#')) return 'local';
  if (NETWORK_PATH.test(compact)) return 'remote';
  const scheme = schemeOf(compact);
  if (scheme === undefined) return 'local';
  if (scheme === 'data' || scheme === 'blob') return 'local';
  if (scheme === 'cid') return 'cid';
  return 'remote';
}

/** The content id a cid: reference names: percent-decoded, without brackets, in lower case. */
export function contentIdOf(address: string): string {
  let id = compactUrl(address).replace(/^cid:/i, '');
  try {
    id = decodeURIComponent(id);
  } catch {
    // Not percent-encoded: as written.
  }
  return id.replace(/^<|>$/g, '').trim().toLowerCase();
}

class Collector {
  readonly held = new Set<string>();
  // Off while reading what never loads in the message's document (fonts), which "Show images"
  // would not show either.
  counting = true;
  readonly inlineSources = new Set<string>();
  constructor(readonly options: HoldBackOptions) {}

  // The value to write for an image address: unchanged, its inline attachment, or null to drop it.
  image(address: string): string | null {
    const kind = kindOf(address);
    if (kind === 'cid') {
      const resolved = this.options.inline ? resolveInline(this.options.inline, contentIdOf(address)) : undefined;
      if (resolved === undefined) return address;
      this.inlineSources.add(resolved);
      return resolved;
    }
    if (kind === 'local' || this.options.allowRemote) return address;
    this.hold(address);
    return null;
  }

  hold(address: string): void {
    if (this.counting) this.held.add(compactUrl(address));
  }
}

// ---------------------------------------------------------------------------------------------
// srcset: candidates of an address and descriptors, separated by commas (an address may hold
// commas itself, as data: addresses do).

export function srcsetAddresses(value: string): string[] {
  const addresses: string[] = [];
  let at = 0;
  while (at < value.length) {
    while (at < value.length && /[\s,]/.test(value[at]!)) at++;
    if (at >= value.length) break;
    let end = at;
    while (end < value.length && !/\s/.test(value[end]!)) end++;
    let address = value.slice(at, end);
    at = end;
    if (address.endsWith(',')) {
      address = address.replace(/,+$/, '');
    } else {
      // Descriptors up to the next comma outside brackets.
      let depth = 0;
      while (at < value.length) {
        const c = value[at]!;
        if (c === '(') depth++;
        else if (c === ')') depth = Math.max(0, depth - 1);
        else if (c === ',' && depth === 0) break;
        at++;
      }
    }
    if (address !== '') addresses.push(address);
  }
  return addresses;
}

// ---------------------------------------------------------------------------------------------
// CSS

const URL_TOKEN = /url\(\s*(?:"((?:[^"\\]|\\[\s\S])*)"|'((?:[^'\\]|\\[\s\S])*)'|([^)'"\s]*))\s*\)/gi;
const STRING_TOKEN = /"((?:[^"\\]|\\[\s\S])*)"|'((?:[^'\\]|\\[\s\S])*)'/g;
// Functions that take an image's address as a plain string.
const IMAGE_FUNCTION = /(?:^|[^\w-])(?:-webkit-)?(?:image-set|image|cross-fade)\s*\(/i;
// What could name an address in CSS text; anything else is left as written.
const MAY_REFERENCE = /url\s*\(|image-set|image\s*\(|cross-fade|@import|\\|src\s*\(|attr\s*\(/i;

function cssUnescape(text: string): string {
  return text.replace(
    /\\(?:([0-9a-f]{1,6})\s?|([\s\S]))/gi,
    (_m, hex: string | undefined, char: string | undefined) => {
      if (hex !== undefined) {
        const code = parseInt(hex, 16);
        return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : '\ufffd';
      }
      return char === '\n' ? '' : (char ?? '');
    },
  );
}

function addressesIn(value: string): string[] {
  const found: string[] = [];
  for (const match of value.matchAll(URL_TOKEN)) found.push(cssUnescape(match[1] ?? match[2] ?? match[3] ?? ''));
  if (IMAGE_FUNCTION.test(value)) {
    for (const match of value.matchAll(STRING_TOKEN)) found.push(cssUnescape(match[1] ?? match[2] ?? ''));
  }
  return found;
}

function namesRemote(value: string): boolean {
  return addressesIn(value).some((address) => kindOf(address) === 'remote');
}

// The remote addresses of CSS text that goes whole, escapes undone, for the count.
function holdAll(text: string, collect: Collector): void {
  const plain = text.includes('\\') ? cssUnescape(text) : text;
  for (const address of addressesIn(plain)) if (kindOf(address) === 'remote') collect.hold(address);
}

// The last look at what is written back: escapes undone first, so that none hides a url().
function writtenNamesRemote(text: string): boolean {
  return namesRemote(text) || (text.includes('\\') && namesRemote(cssUnescape(text)));
}

// One declaration as the engine serialised it: its value with remote url() references made
// `none`, or null when it has to go.
function cleanedValue(name: string, value: string, collect: Collector): string | null {
  if (name.startsWith('--')) {
    // A custom property is kept as written and used later through var(), wherever it lands.
    if (/url|image|\\|["']/i.test(value)) {
      for (const address of addressesIn(value)) if (kindOf(address) === 'remote') collect.hold(address);
      return null;
    }
    return value;
  }
  if (/attr\s*\(/i.test(value) && name !== 'content') return null;
  const addresses = addressesIn(value);
  if (!addresses.some((address) => kindOf(address) === 'remote')) return value;
  for (const address of addresses) if (kindOf(address) === 'remote') collect.hold(compactUrl(address));
  // A plain string in an image function is an address; such a value goes whole.
  if (IMAGE_FUNCTION.test(value)) return null;
  return value.replace(URL_TOKEN, (token, a: string | undefined, b: string | undefined, c: string | undefined) =>
    kindOf(cssUnescape(a ?? b ?? c ?? '')) === 'remote' ? 'none' : token,
  );
}

interface Declarations {
  readonly length: number;
  item(index: number): string;
  getPropertyValue(name: string): string;
  getPropertyPriority(name: string): string;
  setProperty(name: string, value: string, priority?: string): void;
  removeProperty(name: string): string;
}

// Cleans the declarations in place; true when any changed.
function cleanDeclarations(style: Declarations, collect: Collector): boolean {
  const names: string[] = [];
  for (let i = 0; i < style.length; i++) names.push(style.item(i));
  let changed = false;
  for (const name of names) {
    const value = style.getPropertyValue(name);
    const cleaned = cleanedValue(name, value, collect);
    if (cleaned === value) continue;
    changed = true;
    if (cleaned !== null) {
      style.setProperty(name, cleaned, style.getPropertyPriority(name));
      // The engine keeps the old value when it refuses the new one.
      if (!namesRemote(style.getPropertyValue(name))) continue;
    }
    style.removeProperty(name);
  }
  return changed;
}

interface RuleList {
  readonly cssRules: CSSRuleList;
  deleteRule(index: number | string): void;
}

function isRuleList(value: unknown): value is RuleList {
  return typeof value === 'object' && value !== null && 'cssRules' in value && 'deleteRule' in value;
}

function hasDeclarations(rule: CSSRule): rule is CSSRule & { style: Declarations } {
  const style = (rule as { style?: unknown }).style;
  return typeof style === 'object' && style !== null && 'getPropertyValue' in style;
}

// Cleans a list of rules in place; true when any changed. A rule that still names a remote
// address after its declarations were cleaned (a kind of rule not known here) goes.
function cleanRules(list: RuleList, collect: Collector): boolean {
  let changed = false;
  for (let i = list.cssRules.length - 1; i >= 0; i--) {
    const rule = list.cssRules[i];
    if (!rule) continue;
    collect.counting = !/^@font-face/i.test(rule.cssText);
    if (hasDeclarations(rule) && cleanDeclarations(rule.style, collect)) changed = true;
    if (isRuleList(rule) && cleanRules(rule, collect)) changed = true;
    if (namesRemote(rule.cssText) || /@import/i.test(rule.cssText)) {
      for (const address of addressesIn(rule.cssText)) if (kindOf(address) === 'remote') collect.hold(address);
      const keyText = (rule as { keyText?: unknown }).keyText;
      list.deleteRule(typeof keyText === 'string' ? keyText : i);
      changed = true;
    }
    collect.counting = true;
  }
  return changed;
}

function canParseSheets(): boolean {
  return typeof CSSStyleSheet === 'function' && typeof CSSStyleSheet.prototype.replaceSync === 'function';
}

// A style element's text without remote references; null when the element has to go.
function cleanSheetText(text: string, collect: Collector): string | null {
  if (!MAY_REFERENCE.test(text)) return text;
  const fail = (): null => {
    holdAll(text, collect);
    return null;
  };
  if (!canParseSheets()) return fail();
  try {
    // Parsed, never applied: nothing in it loads. Import rules are not taken into such a sheet.
    const sheet = new CSSStyleSheet();
    sheet.replaceSync(text);
    const changed = cleanRules(sheet, collect);
    if (!changed && !/@import/i.test(text) && !writtenNamesRemote(text)) return text;
    // What the engine understood, which is all the frame would have used.
    const written = Array.from(sheet.cssRules, (rule) => rule.cssText).join('\n');
    return writtenNamesRemote(written) ? fail() : written;
  } catch {
    return fail();
  }
}

function cleanStyleAttribute(element: Element, collect: Collector): void {
  const text = element.getAttribute('style') ?? '';
  if (!MAY_REFERENCE.test(text)) return;
  const style = (element as HTMLElement).style as (Declarations & { cssText: string }) | undefined;
  if (style) {
    cleanDeclarations(style, collect);
    // Not a word of it the engine did not understand: what it did is all the frame would use.
    if (writtenNamesRemote(element.getAttribute('style') ?? '')) element.setAttribute('style', style.cssText);
  }
  const written = element.getAttribute('style') ?? '';
  if (style && written.trim() !== '' && !writtenNamesRemote(written)) return;
  holdAll(text, collect);
  element.removeAttribute('style');
}

// ---------------------------------------------------------------------------------------------
// Markup

// Image addresses, by attribute. The policy governs these as images, so "Show images" lets them load.
const IMAGE_ATTRIBUTES: readonly [selector: string, attribute: string][] = [
  ['img[src]', 'src'],
  ['[background]', 'background'],
  ['video[poster]', 'poster'],
];
// Sound and video never load in the message's document; their remote addresses go in any case.
const MEDIA_SOURCES = 'video[src], audio[src], source[src], track[src]';

function cleanMarkup(root: Element, collect: Collector): void {
  for (const [selector, attribute] of IMAGE_ATTRIBUTES) {
    for (const element of root.querySelectorAll(selector)) {
      const value = element.getAttribute(attribute) ?? '';
      const written = collect.image(value);
      if (written === null) element.removeAttribute(attribute);
      else if (written !== value) element.setAttribute(attribute, written);
    }
  }
  for (const element of root.querySelectorAll('[srcset]')) {
    const addresses = srcsetAddresses(element.getAttribute('srcset') ?? '');
    // The sizes of a set are not worth rewriting it for: a set with any held-back or inline
    // address goes whole, and the element falls back to its src.
    const kinds = addresses.map(kindOf);
    if (kinds.every((kind) => kind === 'local') || (collect.options.allowRemote && !kinds.includes('cid'))) continue;
    for (const [i, address] of addresses.entries()) if (kinds[i] === 'remote') collect.image(address);
    element.removeAttribute('srcset');
    element.removeAttribute('sizes');
  }
  if (!collect.options.allowRemote) {
    for (const element of root.querySelectorAll(MEDIA_SOURCES)) {
      if (kindOf(element.getAttribute('src') ?? '') === 'remote') element.removeAttribute('src');
    }
    for (const element of root.querySelectorAll('[style]')) cleanStyleAttribute(element, collect);
    for (const element of root.querySelectorAll('style')) {
      const text = element.textContent ?? '';
      const cleaned = cleanSheetText(text, collect);
      if (cleaned === null) element.remove();
      else if (cleaned !== text) element.textContent = cleaned;
    }
  }
}

/** A sanitised body with remote content taken out (unless allowed) and inline images resolved. */
export function holdBackRemoteContent(html: string, options: HoldBackOptions): HeldBackBody {
  const collect = new Collector(options);
  if (html === '') return { html, heldBack: 0, inlineSources: [] };
  // An inert document: nothing in the body loads or runs while it is read here.
  const doc = new DOMParser().parseFromString('<!DOCTYPE html><body><div></div></body>', 'text/html');
  const root = doc.body.firstElementChild!;
  root.innerHTML = html;
  cleanMarkup(root, collect);
  return { html: root.innerHTML, heldBack: collect.held.size, inlineSources: [...collect.inlineSources] };
}

export interface InlineAttachment {
  filename?: string | null;
  isImage?: boolean | null;
  url?: string | null;
}

/**
 * The message's inline images by content id. The service does not say which attachment a cid:
 * reference means, so an image attachment answers to its file name, which mail programs put in
 * the content id ("logo.png", or "logo.png@…" with a unique part after the "@").
 */
export function inlineImages(attachments: readonly InlineAttachment[] | null | undefined): Map<string, string> {
  const map = new Map<string, string>();
  for (const attachment of attachments ?? []) {
    const name = (attachment.filename ?? '').trim().toLowerCase();
    const url = attachment.url ?? '';
    if (!attachment.isImage || name === '' || !/^https?:/i.test(url)) continue;
    if (!map.has(name)) map.set(name, url);
  }
  return map;
}

/** Looks a content id up as inlineImages keys it: the whole id, else its part before the "@". */
export function resolveInline(map: ReadonlyMap<string, string>, contentId: string): string | undefined {
  return map.get(contentId) ?? map.get(contentId.split('@', 1)[0] ?? '');
}
