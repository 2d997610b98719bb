// Printing a message from the page itself: the printable document is copied into a root that is
// hidden on screen and, in print media, is the only thing shown. The caller hands over a document
// whose mail content has already been through sanitizeEmailHtml: it enters our own document here.

const ROOT_ID = 'velmora-print-root';
const STYLE_MARK = 'data-velmora-print';
// The root and its style go when printing has finished, or at the latest after this long, in case
// "afterprint" never comes.
const CLEAN_UP_AFTER_MS = 60_000;

/**
 * Runs `done` once every image under `root` that is still loading has loaded or failed, or after
 * `timeoutMs`, whichever comes first; with none loading, after two animation frames (one to lay
 * the new content out, one to paint it). Never runs it twice.
 */
export function waitForImages(root: ParentNode, done: () => void, timeoutMs = 1500): void {
  const pending = Array.from(root.querySelectorAll('img')).filter((image) => !image.complete);
  if (pending.length === 0) {
    requestAnimationFrame(() => requestAnimationFrame(() => done()));
    return;
  }
  const settled = new Set<HTMLImageElement>();
  let finished = false;
  const finish = (): void => {
    if (finished) return;
    finished = true;
    window.clearTimeout(timer);
    for (const image of pending) {
      image.removeEventListener('load', settle);
      image.removeEventListener('error', settle);
    }
    done();
  };
  const settle = (event: Event): void => {
    settled.add(event.currentTarget as HTMLImageElement);
    if (settled.size === pending.length) finish();
  };
  const timer = window.setTimeout(finish, timeoutMs);
  for (const image of pending) {
    image.addEventListener('load', settle);
    image.addEventListener('error', settle);
  }
}

function printStyle(documentStyles: string): string {
  const root = `#${ROOT_ID}`;
  return `${root} { display: none; }
@media print {
  html, body { background: #ffffff !important; }
  body > *:not(${root}) { display: none !important; }
  ${root} {
    display: block !important;
    position: static !important;
    width: auto !important;
    height: auto !important;
    margin: 0 !important;
    padding: 0 !important;
    background: #ffffff !important;
    color: #111111 !important;
    -webkit-print-color-adjust: exact !important;
    print-color-adjust: exact !important;
  }
${documentStyles}
}
`;
}

interface PrintJob {
  cleanUp(): void;
}

// The print under way, if any: a new print ends it first, so its late "afterprint" or timer can
// never remove a newer print's root.
let current: PrintJob | null = null;

function removeEarlierPrint(): void {
  current?.cleanUp();
  for (const node of document.querySelectorAll(`body > #${ROOT_ID}, style[${STYLE_MARK}]`)) node.remove();
}

/** Prints a complete HTML document through the page's own window (see the module comment). */
export function printDocument(html: string): void {
  removeEarlierPrint();
  const parsed = new DOMParser().parseFromString(html, 'text/html');
  const styles = Array.from(parsed.querySelectorAll('style'));
  const documentStyles = styles.map((element) => element.textContent ?? '').join('\n');
  // Their rules go into the print style, inside @media print; left in the root they would restyle
  // the whole page on screen for as long as the root exists.
  for (const element of styles) element.remove();

  const style = document.createElement('style');
  style.setAttribute(STYLE_MARK, '');
  style.textContent = printStyle(documentStyles);
  document.head.appendChild(style);

  const root = document.createElement('div');
  root.id = ROOT_ID;
  root.setAttribute('aria-hidden', 'true');
  root.innerHTML = parsed.body.innerHTML;
  document.body.appendChild(root);

  let timer: number | undefined;
  let cleaned = false;
  const job: PrintJob = {
    cleanUp() {
      if (cleaned) return;
      cleaned = true;
      window.removeEventListener('afterprint', job.cleanUp);
      window.clearTimeout(timer);
      root.remove();
      style.remove();
      if (current === job) current = null;
    },
  };
  current = job;

  waitForImages(root, () => {
    // Replaced by a newer print while its images loaded: that one prints instead.
    if (cleaned) return;
    // Listening before the call, since the print call may return only after "afterprint".
    window.addEventListener('afterprint', job.cleanUp);
    timer = window.setTimeout(job.cleanUp, CLEAN_UP_AFTER_MS);
    try {
      window.focus();
      window.print();
    } catch (error) {
      console.error(`velmora: the print call failed: ${String(error)}`);
    }
  });
}
