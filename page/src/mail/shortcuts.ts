// The mail view's keys. They act only while the mail view itself is shown: typing in a field never
// triggers them, Settings, Help and any dialog or menu keep them, and Escape leaves an open dialog
// or menu to close itself first.
export type ShortcutAction = 'close' | 'compose' | 'reply' | 'forward' | 'delete' | 'toggle-read';

export interface ShortcutKey {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey?: boolean;
  target: EventTarget | null;
}

export interface ShortcutState {
  view: string;
  composeOpen: boolean;
  messageSelected: boolean;
  messageOpen: boolean;
}

const OVERLAYS = '[role="dialog"][aria-modal="true"], .modal-backdrop, .scrim, .scrim--low, .account-menu';
// Any dialog, popover or menu owns the keyboard: no key acts on mail behind it (the open message may
// not even be on screen, as behind Settings or Help).
const BLOCKING =
  '[role="dialog"], [role="alertdialog"], dialog[open], .modal-backdrop, .scrim, .scrim--low, .account-menu';

function isTyping(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || target.closest('[contenteditable]:not([contenteditable="false"])')) return true;
  return (
    target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement
  );
}

export function shortcutFor(event: ShortcutKey, state: ShortcutState, doc: Document = document): ShortcutAction | null {
  if (isTyping(event.target)) return null;
  if (event.key !== 'Escape' && (state.view !== 'dedi' || doc.querySelector(BLOCKING))) return null;
  const plain = !event.ctrlKey && !event.metaKey;
  switch (event.key) {
    case 'Escape':
      if (state.view !== 'dedi' || state.composeOpen || doc.querySelector(OVERLAYS)) return null;
      return state.messageSelected || state.messageOpen ? 'close' : null;
    case 'c':
      return plain ? 'compose' : null;
    case 'r':
      return plain && state.messageOpen ? 'reply' : null;
    case 'f':
      return plain && state.messageOpen ? 'forward' : null;
    case 'Delete':
    case '#':
      return state.messageSelected ? 'delete' : null;
    case 'e':
      return plain && state.messageSelected ? 'toggle-read' : null;
    default:
      return null;
  }
}
