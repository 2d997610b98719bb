// Printing a message from a document of its own: the printable document is written into a hidden
// frame that runs no script and carries its own policy, and that frame is printed. Nothing of the
// mail (markup, style, addresses) ever enters the page's own document; the page only adds and
// later removes the frame element.

// Marks the print frame, so that a new print finds an earlier one.
const FRAME_MARK = 'data-velmora-print';
// The frame goes when printing has finished, or at the latest after this long, in case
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

// The print frame's sandbox. No scripts: the document is mail, and nothing in it may run. Same
// origin, so that the page can wait for the frame's images and call its print(); with scripts
// off that gives the document itself no power over the page. Modals, because print() is one.
export function printFrameSandbox(): string {
  return 'allow-same-origin allow-modals';
}

interface PrintJob {
  cleanUp(): void;
}

// The print under way, if any: a new print ends it first, so its late "afterprint" or timer can
// never remove a newer print's frame.
let current: PrintJob | null = null;

function removeEarlierPrint(): void {
  current?.cleanUp();
  for (const node of document.querySelectorAll(`iframe[${FRAME_MARK}]`)) node.remove();
}

// Laid out at a page's size so that its images load as they will print, but not seen, not
// reachable by the pointer or the keyboard, and under the page.
const FRAME_STYLE =
  'position:fixed;left:0;top:0;width:8.5in;height:11in;border:0;opacity:0;pointer-events:none;z-index:-1';

/** Prints a complete HTML document (see the module comment). */
export function printDocument(html: string): void {
  removeEarlierPrint();
  const frame = document.createElement('iframe');
  frame.setAttribute(FRAME_MARK, '');
  frame.setAttribute('sandbox', printFrameSandbox());
  frame.setAttribute('aria-hidden', 'true');
  frame.setAttribute('tabindex', '-1');
  frame.setAttribute('referrerpolicy', 'no-referrer');
  frame.setAttribute('style', FRAME_STYLE);
  frame.srcdoc = html;

  let timer: number | undefined;
  let cleaned = false;
  let printed: Window | null = null;
  const job: PrintJob = {
    cleanUp() {
      if (cleaned) return;
      cleaned = true;
      window.removeEventListener('afterprint', job.cleanUp);
      printed?.removeEventListener('afterprint', job.cleanUp);
      window.clearTimeout(timer);
      frame.remove();
      if (current === job) current = null;
    },
  };
  current = job;

  frame.addEventListener(
    'load',
    () => {
      if (cleaned) return;
      const child = frame.contentWindow;
      const doc = frame.contentDocument;
      if (child === null || doc === null) {
        console.error('velmora: the print document could not be reached');
        job.cleanUp();
        return;
      }
      waitForImages(doc, () => {
        // Replaced by a newer print while its images loaded: that one prints instead.
        if (cleaned) return;
        // Listening before the call, since the print call may return only after "afterprint",
        // which comes to the printed frame's window (and to the page's, in some engines).
        printed = child;
        child.addEventListener('afterprint', job.cleanUp);
        window.addEventListener('afterprint', job.cleanUp);
        timer = window.setTimeout(job.cleanUp, CLEAN_UP_AFTER_MS);
        try {
          child.focus();
          child.print();
        } catch (error) {
          console.error(`velmora: the print call failed: ${String(error)}`);
        }
      });
    },
    { once: true },
  );
  document.body.appendChild(frame);
}
