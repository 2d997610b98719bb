// Web addresses open outside the window: no http, https or mailto link ever replaces the page
// inside the web view. Downloads are the exception: the shell saves them.
import { hasShell, openUrl } from '../shell/bridge';

// Asks the shell to open the address with the system's default handler; failures are ignored.
export function openExternal(url: string): void {
  openUrl(url).catch(() => {});
}

export function installOpenExternal(): void {
  window.__velmoraOpenExternal = openExternal;
}

const EXTERNAL_HREF = /^(https?|mailto):/i;

function anchorOf(target: EventTarget | null): HTMLAnchorElement | null {
  const start = target instanceof Element ? target : target instanceof Node ? target.parentElement : null;
  const anchor = start?.closest('a');
  return anchor instanceof HTMLAnchorElement ? anchor : null;
}

export function externalLinkHandler(event: MouseEvent): void {
  if (event.defaultPrevented || event.button !== 0) return;
  const anchor = anchorOf(event.target);
  // A download (an attachment) stays with the web view, which saves it into the download folder.
  if (anchor?.hasAttribute('download')) return;
  // A link in text being written (a quote in the compose editor): a click there places the caret.
  if (anchor?.closest('[contenteditable]:not([contenteditable="false"])')) return;
  const href = anchor?.getAttribute('href')?.trim();
  if (!href || !EXTERNAL_HREF.test(href)) return;
  event.preventDefault();
  openExternal(href);
}

let hooked = false;

// A document-level listener in the capture phase, so it sees every click before the page does.
export function installExternalLinkHook(): void {
  if (hooked) return;
  hooked = true;
  document.addEventListener('click', externalLinkHandler, true);
}

export function isDesktopApp(): boolean {
  return document.documentElement.classList.contains('desktop-app') || hasShell();
}
