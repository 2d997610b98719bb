// Mail HTML that enters our own document (printing, quoting) goes through here first. DOMPurify does
// the parsing and the walk, with its own allowlist and its checks against mutation XSS; on top of
// that, active and embedding elements go with everything inside them, and URL attributes are judged
// by our scheme rules rather than DOMPurify's broader ones.
import createDOMPurify, { type Config, type DOMPurify, type UponSanitizeAttributeHookEvent } from 'dompurify';

// Removed together with their content: what is inside them is script, a nested document, form
// controls or foreign markup, never text the reader should see in its place.
export const DROPPED_ELEMENTS: readonly string[] = [
  'script',
  'iframe',
  'object',
  'embed',
  'applet',
  'form',
  'input',
  'button',
  'textarea',
  'select',
  'frame',
  'frameset',
  'base',
  'link',
  'meta',
  'svg',
  'math',
  'template',
];

export const DROPPED_ATTRIBUTES: ReadonlySet<string> = new Set(['srcdoc', 'ping', 'formaction']);

// Where an attribute may point. A value without a scheme is a relative reference and stays.
export const IMAGE_SOURCE_ATTRIBUTES: ReadonlySet<string> = new Set(['src', 'background']);
export const LINK_ATTRIBUTES: ReadonlySet<string> = new Set(['href', 'action', 'cite']);
const IMAGE_SCHEMES = new Set(['http', 'https', 'cid']);
export const LINK_SCHEMES: ReadonlySet<string> = new Set([
  'http',
  'https',
  'mailto',
  'tel',
  'sms',
  'cid',
  'ftp',
  'ftps',
]);

const CONFIG: Config = {
  FORBID_TAGS: [...DROPPED_ELEMENTS],
  // FORBID_TAGS alone would keep their children (KEEP_CONTENT); elements outside the allowlist
  // that are not listed here still keep theirs.
  ADD_FORBID_CONTENTS: [...DROPPED_ELEMENTS],
  // A style element at the start of the text, or in a document's head, would otherwise be parsed
  // into the head and lost; mail relies on them.
  FORCE_BODY: true,
};

// Browsers ignore these before reading a scheme, so "java\tscript:" is still javascript:.
const IGNORED_IN_URL = /[\u0000-\u0020\u007f]/g;
const SCHEME = /^([a-z][a-z0-9+.-]*):/i;

/** An attribute's URL as the browser reads its scheme: without control characters and spaces. */
export function compactUrl(value: string): string {
  return value.replace(IGNORED_IN_URL, '');
}

/** The URL's scheme in lower case; undefined for a relative reference. */
export function schemeOf(compact: string): string | undefined {
  return SCHEME.exec(compact)?.[1]?.toLowerCase();
}

function urlAllowed(attribute: string, value: string): boolean {
  const compact = compactUrl(value);
  const scheme = schemeOf(compact);
  if (scheme === undefined) return true;
  if (IMAGE_SOURCE_ATTRIBUTES.has(attribute)) {
    return compact.toLowerCase().startsWith('data:image/') || IMAGE_SCHEMES.has(scheme);
  }
  return LINK_SCHEMES.has(scheme);
}

function judgeAttribute(_node: Element, event: UponSanitizeAttributeHookEvent): void {
  const name = event.attrName;
  if (name.startsWith('on') || DROPPED_ATTRIBUTES.has(name)) {
    event.keepAttr = false;
    return;
  }
  if (!IMAGE_SOURCE_ATTRIBUTES.has(name) && !LINK_ATTRIBUTES.has(name)) return;
  if (urlAllowed(name, event.attrValue)) {
    // Our rules decide for these; DOMPurify's own URI check would drop data:image backgrounds.
    event.forceKeepAttr = true;
  } else {
    event.keepAttr = false;
  }
}

// Mail often wraps its CSS in <!-- -->, which CSS ignores but DOMPurify reads as markup inside a
// raw-text element and drops the whole style element for. The markers carry no meaning, so they go.
function unwrapStyleComments(node: Node): void {
  if (node.nodeName.toLowerCase() !== 'style') return;
  const text = node.textContent ?? '';
  const unwrapped = text.replace(/<!--|-->/g, '');
  if (unwrapped !== text) node.textContent = unwrapped;
}

let purifier: DOMPurify | null = null;

function instance(): DOMPurify {
  if (purifier === null) {
    // Our own instance, so that these hooks never apply to anyone else's use of DOMPurify.
    purifier = createDOMPurify(window);
    purifier.addHook('uponSanitizeElement', unwrapStyleComments);
    purifier.addHook('uponSanitizeAttribute', judgeAttribute);
  }
  return purifier;
}

/** Untrusted mail HTML in, the inner HTML of its sanitised body out; empty when it cannot be parsed. */
export function sanitizeEmailHtml(html: string): string {
  if (!html) return '';
  try {
    const purify = instance();
    // An unsupported environment would get the input back unchanged.
    if (!purify.isSupported) throw new Error('DOMPurify is not supported here');
    return purify.sanitize(html, CONFIG);
  } catch (error) {
    console.error(`velmora: could not sanitise a message body: ${String(error)}`);
    return '';
  }
}
