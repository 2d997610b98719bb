// What a screen reader should hear without the focus moving there: new mail, a send's result, a
// failure. Two live regions (polite and assertive) live in the document from the start, since a
// region that appears together with its text is often not read. Each call is spoken once: the
// region is emptied first, so the same words twice in a row are heard twice, and nothing is
// repeated by later re-renders.
export type Politeness = 'polite' | 'assertive';

const REGION_CLASS = 'sr-only live-region';
const regions = new Map<Politeness, HTMLElement>();
const pending = new Map<Politeness, ReturnType<typeof setTimeout>>();

function region(politeness: Politeness): HTMLElement {
  const existing = regions.get(politeness);
  if (existing && existing.isConnected) return existing;
  const element = document.createElement('div');
  element.className = REGION_CLASS;
  element.setAttribute('aria-live', politeness);
  element.setAttribute('aria-atomic', 'true');
  element.setAttribute('role', politeness === 'assertive' ? 'alert' : 'status');
  element.dataset.live = politeness;
  document.body.appendChild(element);
  regions.set(politeness, element);
  return element;
}

// Puts both regions in the document; the root does it once at start.
export function installLiveRegions(): void {
  region('polite');
  region('assertive');
}

export function announce(text: string, politeness: Politeness = 'polite'): void {
  const trimmed = text.trim();
  if (trimmed === '') return;
  const target = region(politeness);
  target.textContent = '';
  const waiting = pending.get(politeness);
  if (waiting !== undefined) clearTimeout(waiting);
  // A separate task: the emptied region and the new text are two changes the reader notices.
  pending.set(
    politeness,
    setTimeout(() => {
      pending.delete(politeness);
      target.textContent = trimmed;
    }, 50),
  );
}

// The last words given to a region, for tests.
export function announced(politeness: Politeness = 'polite'): string {
  return regions.get(politeness)?.textContent ?? '';
}
