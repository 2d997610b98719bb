// Keyboard focus, one behaviour for every screen: what can take the focus, modal dialogs that keep
// it inside and give it back, roving focus in lists, trees and toolbars (one Tab stop, arrows move
// within), and the rescue that keeps the focus off the body when the focused control goes away.
import { useEffect, useLayoutEffect, useRef, type RefObject } from 'react';

const CANDIDATES = [
  'a[href]',
  'button',
  'input:not([type="hidden"])',
  'select',
  'textarea',
  'iframe',
  '[tabindex]',
  '[contenteditable]:not([contenteditable="false"])',
].join(',');

// Shown on screen: not in a hidden or inert subtree, and laid out where there is layout at all.
function shown(element: HTMLElement): boolean {
  if (element.closest('[hidden], [inert], [aria-hidden="true"]')) return false;
  const check = (element as { checkVisibility?: (options?: object) => boolean }).checkVisibility;
  return typeof check === 'function' ? check.call(element, { visibilityProperty: true }) : true;
}

export function isFocusable(element: Element | null): element is HTMLElement {
  if (!(element instanceof HTMLElement) || !element.isConnected) return false;
  if (!element.matches(CANDIDATES)) return false;
  if ((element as HTMLButtonElement).disabled) return false;
  return shown(element);
}

// What Tab reaches inside `root`, in document order.
export function tabbables(root: ParentNode): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(CANDIDATES)].filter((el) => el.tabIndex >= 0 && isFocusable(el));
}

// Focuses an element without scrolling the page under a dialog or a popover.
export function focusElement(element: HTMLElement | null | undefined): boolean {
  if (!element) return false;
  element.focus({ preventScroll: false });
  return document.activeElement === element;
}

// ── Modal dialogs ──────────────────────────────────────────────────────────────────────────────

// Open modal containers, the newest last: only the newest keeps the focus.
const modalStack: HTMLElement[] = [];

export interface ModalFocusOptions {
  // Takes the focus when the dialog opens; else its first control, else the dialog itself.
  initial?: RefObject<HTMLElement | null>;
  // Escape, for the newest open dialog only; taken on the window in the capture phase, so the
  // page's own shortcuts never see it.
  onEscape?: () => void;
}

// While `open`: the focus moves into the container, Tab and Shift+Tab cycle inside it, a focus
// that lands outside is brought back, and on closing the focus returns to where it was before
// (or, when that control is gone, to the nearest place that still exists).
export function useModalFocus(
  container: RefObject<HTMLElement | null>,
  open: boolean,
  options: ModalFocusOptions = {},
): void {
  const initial = options.initial;
  // Read when the key comes, so a new callback on every render needs no new listener.
  const escape = useRef(options.onEscape);
  escape.current = options.onEscape;
  useEffect(() => {
    const root = container.current;
    if (!open || !root) return;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const trail = before ? ancestorsOf(before) : [];
    modalStack.push(root);
    const isTop = () => modalStack[modalStack.length - 1] === root;

    const enter = () => {
      if (focusElement(initial?.current)) return;
      if (focusElement(tabbables(root)[0])) return;
      if (!root.hasAttribute('tabindex')) root.tabIndex = -1;
      root.focus();
    };
    enter();

    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Tab' || !isTop()) return;
      const list = tabbables(root);
      const first = list[0];
      const last = list[list.length - 1];
      const at = document.activeElement;
      if (!first || !last) {
        event.preventDefault();
        return;
      }
      if (!root.contains(at)) {
        event.preventDefault();
        (event.shiftKey ? last : first).focus();
      } else if (event.shiftKey && at === first) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && at === last) {
        event.preventDefault();
        first.focus();
      }
    };
    const onFocusIn = (event: FocusEvent) => {
      if (!isTop() || !(event.target instanceof Node) || root.contains(event.target)) return;
      enter();
    };
    const onEscapeKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || !escape.current || !isTop()) return;
      event.preventDefault();
      event.stopPropagation();
      escape.current();
    };
    document.addEventListener('keydown', onKey, true);
    document.addEventListener('focusin', onFocusIn);
    window.addEventListener('keydown', onEscapeKey, true);
    return () => {
      window.removeEventListener('keydown', onEscapeKey, true);
      document.removeEventListener('keydown', onKey, true);
      document.removeEventListener('focusin', onFocusIn);
      const index = modalStack.lastIndexOf(root);
      if (index >= 0) modalStack.splice(index, 1);
      // Only when the focus was inside (or lost with it): a dialog closed behind the user's back
      // does not pull the focus away from where they are.
      const active = document.activeElement;
      if (active && active !== document.body && !root.contains(active) && active.isConnected) return;
      if (before && isFocusable(before)) before.focus();
      else restoreFocus(trail);
    };
  }, [open, container, initial]);
}

// ── Menus and popovers ─────────────────────────────────────────────────────────────────────────

export interface PopupFocusOptions {
  // The entries the arrow keys walk (menu items by default).
  items?: string;
  // Escape, or the focus leaving for another control: the popup closes.
  onClose?: () => void;
}

// A menu or popover, from its opening to its closing: the focus moves to its first entry (else its
// first control, else itself), Up, Down, Home and End walk the entries, Escape closes it, and the
// focus goes back to the control that opened it when it closes with the focus inside.
export function usePopupFocus(container: RefObject<HTMLElement | null>, options: PopupFocusOptions = {}): void {
  const latest = useRef(options);
  latest.current = options;
  useEffect(() => {
    const root = container.current;
    if (!root) return;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const selector = latest.current.items ?? '[role="menuitem"], [role="menuitemcheckbox"], [role="menuitemradio"]';
    const entries = () => [...root.querySelectorAll<HTMLElement>(selector)].filter(isFocusable);
    if (!focusElement(entries()[0]) && !focusElement(tabbables(root)[0])) {
      if (!root.hasAttribute('tabindex')) root.tabIndex = -1;
      root.focus();
    }
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        const close = latest.current.onClose;
        if (!close) return;
        event.preventDefault();
        event.stopPropagation();
        close();
        return;
      }
      const list = entries();
      const at = list.indexOf(document.activeElement as HTMLElement);
      if (list.length === 0 || (at < 0 && !(event.key === 'ArrowDown' || event.key === 'ArrowUp'))) return;
      let next: number | null = null;
      if (event.key === 'ArrowDown') next = at < 0 ? 0 : (at + 1) % list.length;
      else if (event.key === 'ArrowUp') next = at <= 0 ? list.length - 1 : at - 1;
      else if (event.key === 'Home') next = 0;
      else if (event.key === 'End') next = list.length - 1;
      if (next === null) return;
      event.preventDefault();
      list[next]?.focus();
    };
    const onFocusOut = (event: FocusEvent) => {
      const to = event.relatedTarget;
      if (!(to instanceof Node) || root.contains(to) || (before && before.contains(to))) return;
      latest.current.onClose?.();
    };
    root.addEventListener('keydown', onKey);
    root.addEventListener('focusout', onFocusOut);
    return () => {
      root.removeEventListener('keydown', onKey);
      root.removeEventListener('focusout', onFocusOut);
      const active = document.activeElement;
      const lost = !active || active === document.body || !active.isConnected || root.contains(active);
      if (lost && before && isFocusable(before)) before.focus();
    };
  }, [container]);
}

// ── Losing the focus ───────────────────────────────────────────────────────────────────────────

function ancestorsOf(element: Element): Element[] {
  const list: Element[] = [];
  for (let node = element.parentElement; node && node !== document.body; node = node.parentElement) list.push(node);
  return list;
}

// Where the focus goes when the control that had it is gone: the nearest container of it still in
// the document that can take the focus itself (a panel, a dialog) or holds a tab stop, else the
// main panel.
export function restoreFocus(trail: readonly Element[]): void {
  for (const node of trail) {
    if (!node.isConnected || !(node instanceof HTMLElement) || !shown(node)) continue;
    if (node.hasAttribute('tabindex') && node.tabIndex < 0 && node.matches('[data-region], [role="dialog"]')) {
      node.focus();
      return;
    }
    const stop = tabbables(node)[0];
    if (stop) {
      stop.focus();
      return;
    }
  }
  const main = document.querySelector<HTMLElement>('[data-region="main"]') ?? document.querySelector('main');
  if (main) {
    if (!main.hasAttribute('tabindex')) main.tabIndex = -1;
    main.focus();
  }
}

let rescueInstalled = false;

// Once per page: when the focused control leaves the document (a button that hides itself, a row
// that goes away, a dialog's opener that re-rendered), the focus moves to the nearest place that
// is still there instead of falling to the body, where a keyboard user would start over.
export function installFocusRescue(): () => void {
  if (rescueInstalled || typeof MutationObserver === 'undefined') return () => {};
  rescueInstalled = true;
  let last: Element | null = null;
  let trail: Element[] = [];
  const onFocusIn = (event: FocusEvent) => {
    if (!(event.target instanceof Element)) return;
    last = event.target;
    trail = ancestorsOf(event.target);
  };
  const observer = new MutationObserver(() => {
    if (last === null || last.isConnected) return;
    // A modal dialog gives the focus back itself, to the control that opened it.
    if (trail.some((node) => node.matches('[aria-modal="true"]'))) {
      last = null;
      return;
    }
    if (document.activeElement !== document.body && document.activeElement !== null) return;
    const lost = trail;
    last = null;
    trail = [];
    restoreFocus(lost);
  });
  document.addEventListener('focusin', onFocusIn);
  observer.observe(document.body, { childList: true, subtree: true });
  return () => {
    document.removeEventListener('focusin', onFocusIn);
    observer.disconnect();
    rescueInstalled = false;
  };
}

// ── Roving focus ───────────────────────────────────────────────────────────────────────────────

export type Orientation = 'horizontal' | 'vertical';

export interface RovingOptions {
  // The items that share the one Tab stop.
  items: string;
  orientation: Orientation;
  // Where the Tab stop is when no item had the focus yet, tried in order (the open message, the
  // current folder); else the first item.
  preferred?: readonly string[];
  // Keys of the container's own (a tree's Left and Right): return the item to focus, or null to
  // leave the key to the default moves.
  onKey?: (event: KeyboardEvent, items: HTMLElement[], at: number) => HTMLElement | 'handled' | null;
}

function nextIndex(key: string, orientation: Orientation, at: number, count: number): number | null {
  const forward = orientation === 'vertical' ? 'ArrowDown' : 'ArrowRight';
  const back = orientation === 'vertical' ? 'ArrowUp' : 'ArrowLeft';
  if (key === forward) return Math.min(at + 1, count - 1);
  if (key === back) return Math.max(at - 1, 0);
  if (key === 'Home') return 0;
  if (key === 'End') return count - 1;
  return null;
}

// One Tab stop for a group of items; the arrow keys (and Home and End) move the focus among them.
// The Tab stop follows the focus, so Tab back into the group lands where the user left it.
// `root` is the element itself (kept in state by a callback ref), so a group that appears later,
// such as rows after an empty list, is taken up when it does.
export function useRovingFocus(root: HTMLElement | null, options: RovingOptions): void {
  const latest = useRef(options);
  latest.current = options;
  const current = useRef<HTMLElement | null>(null);

  const rootRef = useRef(root);
  rootRef.current = root;

  const sync = useRef(() => {
    const root = rootRef.current;
    if (!root) return;
    const { items: selector, preferred } = latest.current;
    const items = [...root.querySelectorAll<HTMLElement>(selector)];
    if (items.length === 0) return;
    const usable = items.filter((item) => !(item as HTMLButtonElement).disabled);
    const active = document.activeElement;
    let stop =
      usable.find((item) => item === active) ??
      (current.current && usable.includes(current.current) ? current.current : undefined) ??
      (preferred ?? []).reduce<HTMLElement | undefined>(
        (found, selector) => found ?? usable.find((item) => item.matches(selector)),
        undefined,
      ) ??
      usable[0];
    if (!stop) stop = items[0];
    for (const item of items) {
      const index = item === stop ? 0 : -1;
      if (item.tabIndex !== index) item.tabIndex = index;
    }
  });

  useLayoutEffect(() => {
    sync.current();
  });

  useEffect(() => {
    if (!root) return;
    const run = sync.current;
    run();
    const observer = new MutationObserver(run);
    observer.observe(root, {
      childList: true,
      subtree: true,
      attributes: true,
      attributeFilter: ['disabled', 'class'],
    });
    const onFocusIn = (event: FocusEvent) => {
      const target = event.target instanceof HTMLElement ? event.target : null;
      if (target && target.matches(latest.current.items)) {
        current.current = target;
        run();
      }
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return;
      const target = event.target instanceof HTMLElement ? event.target : null;
      if (!target || !target.matches(latest.current.items)) return;
      const items = [...root.querySelectorAll<HTMLElement>(latest.current.items)].filter(isFocusable);
      const at = items.indexOf(target);
      if (at < 0) return;
      const own = latest.current.onKey?.(event, items, at) ?? null;
      if (own === 'handled') {
        event.preventDefault();
        return;
      }
      const to = own ?? items[nextIndex(event.key, latest.current.orientation, at, items.length) ?? -1];
      if (!to) return;
      event.preventDefault();
      to.focus();
    };
    root.addEventListener('focusin', onFocusIn);
    root.addEventListener('keydown', onKeyDown);
    return () => {
      observer.disconnect();
      root.removeEventListener('focusin', onFocusIn);
      root.removeEventListener('keydown', onKeyDown);
    };
  }, [root]);
}

// ── Regions (F6) ───────────────────────────────────────────────────────────────────────────────

// The panels F6 and Shift+F6 move between, in document order: each carries data-region and
// tabindex -1. A panel is entered where the user last was in it, else at its Tab stop.
// The panel's entry (data-region-entry: the rows, the folders, the message) comes before its
// first control.
export function regionTarget(region: HTMLElement, remembered: Element | null | undefined): HTMLElement {
  if (remembered instanceof HTMLElement && region.contains(remembered) && isFocusable(remembered)) return remembered;
  for (const entry of region.querySelectorAll<HTMLElement>('[data-region-entry]')) {
    const stop = isFocusable(entry) && entry.tabIndex >= 0 ? entry : tabbables(entry)[0];
    if (stop) return stop;
  }
  return tabbables(region)[0] ?? region;
}

const lastInRegion = new WeakMap<Element, Element>();

export function installRegionKeys(): () => void {
  const onFocusIn = (event: FocusEvent) => {
    if (!(event.target instanceof Element)) return;
    const region = event.target.closest('[data-region]');
    if (region && region !== event.target) lastInRegion.set(region, event.target);
  };
  const onKey = (event: KeyboardEvent) => {
    if (event.key !== 'F6' || event.altKey || event.ctrlKey || event.metaKey || event.defaultPrevented) return;
    // A modal dialog keeps the keyboard.
    if (modalStack.length > 0) return;
    const regions = [...document.querySelectorAll<HTMLElement>('[data-region]')].filter(shown);
    if (regions.length === 0) return;
    event.preventDefault();
    const active = document.activeElement;
    const at = regions.findIndex((region) => region.contains(active));
    const step = event.shiftKey ? -1 : 1;
    const next = at < 0 ? (event.shiftKey ? regions.length - 1 : 0) : (at + step + regions.length) % regions.length;
    const region = regions[next]!;
    regionTarget(region, lastInRegion.get(region)).focus();
  };
  document.addEventListener('focusin', onFocusIn);
  window.addEventListener('keydown', onKey);
  return () => {
    document.removeEventListener('focusin', onFocusIn);
    window.removeEventListener('keydown', onKey);
  };
}
