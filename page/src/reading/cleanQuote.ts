// Mail HTML that enters the compose editor (a quoted original, a reopened draft, a signature).
// The editor is part of the app's own document, so what goes in must stay inside the quote: no
// style sheets (they would restyle the whole app), no declarations that lift content out of its
// place (fixed or absolute positions, stacking order, negative margins, transforms, filters,
// clipping, generated content), no classes, ids or data attributes that the app's own styles and
// code would pick up. Colours, fonts, tables, alignment and inline images stay. DOMPurify parses
// and walks the markup; the CSS of each style attribute is read by the browser's own parser.
import createDOMPurify, {
  type Config,
  type DOMPurify,
  type UponSanitizeAttributeHook,
  type UponSanitizeAttributeHookEvent,
} from 'dompurify';
import { remoteContentAllowed } from './remoteContent';
import {
  DROPPED_ATTRIBUTES,
  DROPPED_ELEMENTS,
  IMAGE_SOURCE_ATTRIBUTES,
  LINK_ATTRIBUTES,
  LINK_SCHEMES,
  compactUrl,
  schemeOf,
} from './sanitize';

export interface QuoteCleaning {
  /** Class names that may stay (the compose pane's own, in its drafts); every other class goes. */
  keepClasses?: readonly string[];
  /** Whether images may load from other servers; the reading pane's rule when not given. */
  remoteImages?: boolean;
}

// Besides what never enters our document: style sheets, a document's title, and elements that
// place themselves over the page (a dialog) or play remote media.
const QUOTE_DROPPED_ELEMENTS = [...DROPPED_ELEMENTS, 'style', 'title', 'dialog', 'audio', 'video', 'source', 'track'];

// Attributes the app's own styles and code would act on, and ones that move focus or editing.
const QUOTE_DROPPED_ATTRIBUTES = [
  'id',
  'name',
  'role',
  'srcset',
  'sizes',
  'tabindex',
  'accesskey',
  'autofocus',
  'contenteditable',
  'draggable',
  'popover',
  'slot',
  'is',
  'usemap',
];

const CONFIG: Config = {
  FORBID_TAGS: QUOTE_DROPPED_ELEMENTS,
  ADD_FORBID_CONTENTS: QUOTE_DROPPED_ELEMENTS,
  FORBID_ATTR: QUOTE_DROPPED_ATTRIBUTES,
  ALLOW_DATA_ATTR: false,
  ALLOW_ARIA_ATTR: false,
  // A style element that comes first would otherwise be parsed into a head and left unseen.
  FORCE_BODY: true,
};

// Declarations that reach outside the box they are written on, whatever their value.
const ALWAYS_DROPPED = new Set([
  'z-index',
  'top',
  'right',
  'bottom',
  'left',
  'transform',
  'transform-origin',
  'transform-style',
  'translate',
  'rotate',
  'scale',
  'perspective',
  'perspective-origin',
  'filter',
  'backdrop-filter',
  '-webkit-backdrop-filter',
  'clip',
  'clip-path',
  '-webkit-clip-path',
  'content',
]);
const DROPPED_PREFIXES = ['inset', 'offset-', 'mask', '-webkit-mask', 'anchor-', 'position-'];
const KEPT_POSITIONS = new Set(['static', 'relative']);
// A margin that cannot pull the box over its neighbours: zero, auto, or a positive length or
// percentage written plainly (no calc(), whose sign is not known here).
const PLAIN_MARGIN = /^(?:auto|0|\+?(?:\d+\.?\d*|\.\d+)(?:[a-z]+|%)?)$/i;
// Values that compute from something the mail does not show here.
const INDIRECT_VALUE = /\b(?:var|env|attr)\(/i;
const URL_VALUE = /url\(\s*(?:"((?:[^"\\]|\\.)*)"|'((?:[^'\\]|\\.)*)'|([^)'"\s]*))\s*\)/gi;
// Other ways CSS names an image by address.
const UNCHECKED_IMAGE = /\b(?:-webkit-)?(?:image-set|src|image|cross-fade)\(/i;

function isMargin(name: string): boolean {
  return name.startsWith('margin');
}

function imageAllowed(address: string, remote: boolean): boolean {
  const compact = compactUrl(address).toLowerCase();
  if (compact.startsWith('data:image/')) return true;
  return remote && schemeOf(compact) === 'https';
}

function urlsAllowed(value: string, remote: boolean): boolean {
  for (const match of value.matchAll(URL_VALUE)) {
    const address = match[1] ?? match[2] ?? match[3] ?? '';
    if (!imageAllowed(address, remote)) return false;
  }
  return true;
}

export function declarationAllowed(name: string, value: string, remote: boolean): boolean {
  const property = name.toLowerCase();
  const text = value.trim();
  if (property.startsWith('--') || INDIRECT_VALUE.test(text)) return false;
  if (ALWAYS_DROPPED.has(property) || DROPPED_PREFIXES.some((prefix) => property.startsWith(prefix))) return false;
  if (property === 'position') return KEPT_POSITIONS.has(text.toLowerCase());
  if (isMargin(property)) return text.split(/\s+/).every((part) => PLAIN_MARGIN.test(part));
  if (UNCHECKED_IMAGE.test(text)) return false;
  return urlsAllowed(text, remote);
}

// The style attribute as the browser parsed it, with every declaration that may not stay taken
// out; written back from the parsed form, so nothing the parser did not understand survives.
function cleanStyleAttribute(element: Element, remote: boolean): void {
  if (!element.hasAttribute('style')) return;
  const style = (element as HTMLElement).style as CSSStyleDeclaration | undefined;
  if (!style) {
    element.removeAttribute('style');
    return;
  }
  const dropped: string[] = [];
  for (let i = 0; i < style.length; i++) {
    const name = style.item(i);
    if (!declarationAllowed(name, style.getPropertyValue(name), remote)) dropped.push(name);
  }
  for (const name of dropped) style.removeProperty(name);
  const text = style.cssText.trim();
  if (text === '') element.removeAttribute('style');
  else element.setAttribute('style', text);
}

function addressAllowed(attribute: string, value: string, remote: boolean): boolean {
  const compact = compactUrl(value);
  if (IMAGE_SOURCE_ATTRIBUTES.has(attribute)) {
    const scheme = schemeOf(compact);
    return imageAllowed(compact, remote) || scheme === 'cid';
  }
  // A relative address means nothing in the editor; it would resolve against the app itself.
  const scheme = schemeOf(compact);
  return scheme !== undefined && LINK_SCHEMES.has(scheme);
}

// The options of the call being cleaned; DOMPurify's hooks belong to the instance, not the call.
let current: Required<QuoteCleaning> = { keepClasses: [], remoteImages: true };

const judgeAttribute: UponSanitizeAttributeHook = (_node: Element, event: UponSanitizeAttributeHookEvent) => {
  const name = event.attrName;
  if (name.startsWith('on') || DROPPED_ATTRIBUTES.has(name)) {
    event.keepAttr = false;
    return;
  }
  if (name === 'class') {
    const kept = event.attrValue.split(/\s+/).filter((token) => current.keepClasses.includes(token));
    if (kept.length === 0) event.keepAttr = false;
    else event.attrValue = kept.join(' ');
    return;
  }
  if (!IMAGE_SOURCE_ATTRIBUTES.has(name) && !LINK_ATTRIBUTES.has(name)) return;
  if (addressAllowed(name, event.attrValue, current.remoteImages)) event.forceKeepAttr = true;
  else event.keepAttr = false;
};

let purifier: DOMPurify | null = null;

function instance(): DOMPurify {
  if (purifier === null) {
    purifier = createDOMPurify(window);
    purifier.addHook('uponSanitizeAttribute', judgeAttribute);
    purifier.addHook('afterSanitizeAttributes', (node) => cleanStyleAttribute(node, current.remoteImages));
  }
  return purifier;
}

/** Mail HTML in, markup that stays inside its quote out; empty when it cannot be read. */
export function cleanQuoteHtml(html: string, options: QuoteCleaning = {}): string {
  if (!html) return '';
  try {
    const purify = instance();
    if (!purify.isSupported) throw new Error('DOMPurify is not supported here');
    current = {
      keepClasses: options.keepClasses ?? [],
      remoteImages: options.remoteImages ?? remoteContentAllowed(),
    };
    return purify.sanitize(html, CONFIG);
  } catch (error) {
    console.error(`velmora: could not clean a quoted message: ${String(error)}`);
    return '';
  }
}
