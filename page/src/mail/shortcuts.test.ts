import { afterEach, describe, expect, it } from 'vitest';
import { shortcutFor, type ShortcutState } from './shortcuts';

const reading: ShortcutState = { view: 'dedi', composeOpen: false, messageSelected: true, messageOpen: true };
const idle: ShortcutState = { view: 'dedi', composeOpen: false, messageSelected: false, messageOpen: false };

function key(k: string, extra: { ctrlKey?: boolean; metaKey?: boolean; target?: EventTarget | null } = {}) {
  return { key: k, ctrlKey: false, metaKey: false, target: document.body, ...extra };
}

afterEach(() => {
  document.body.innerHTML = '';
});

describe('mail view shortcuts', () => {
  it.each([
    ['Escape closes the open message', key('Escape'), reading, 'close'],
    ['Escape with nothing open does nothing', key('Escape'), idle, null],
    ['Escape while composing does nothing', key('Escape'), { ...reading, composeOpen: true }, null],
    ['Escape in settings does nothing', key('Escape'), { ...reading, view: 'settings' }, null],
    ['c composes', key('c'), idle, 'compose'],
    ['Ctrl+C is copying, not composing', key('c', { ctrlKey: true }), idle, null],
    ['Cmd+R is not a reply', key('r', { metaKey: true }), reading, null],
    ['r replies to the open message', key('r'), reading, 'reply'],
    ['f with nothing open does nothing', key('f'), idle, null],
    ['Delete asks to delete the selected message', key('Delete'), reading, 'delete'],
    ['# too', key('#'), reading, 'delete'],
    ['Delete with nothing selected asks nothing', key('Delete'), idle, null],
    ['e toggles read', key('e'), reading, 'toggle-read'],
  ])('%s', (_name, event, state, action) => {
    expect(shortcutFor(event, state as ShortcutState)).toBe(action);
  });

  it('are ignored while typing in a field or editable content', () => {
    const input = document.createElement('input');
    const editable = document.createElement('div');
    editable.setAttribute('contenteditable', 'true');
    document.body.append(input, editable);
    expect(shortcutFor(key('c', { target: input }), idle)).toBeNull();
    expect(shortcutFor(key('Delete', { target: editable }), reading)).toBeNull();
  });

  it('do nothing behind a modal dialog (a confirmation, an image preview)', () => {
    document.body.innerHTML = '<div class="img-preview" role="dialog" aria-modal="true"></div>';
    for (const k of ['c', 'r', 'f', 'Delete', 'e']) expect(shortcutFor(key(k), reading)).toBeNull();
  });

  it.each([
    ['Settings', { ...reading, view: 'settings' }, ''],
    ['Help', { ...reading, view: 'help' }, ''],
    ['a dialog that is not modal (About)', reading, '<div role="dialog"></div>'],
    ['an open menu', reading, '<div class="scrim"></div><div class="popover"></div>'],
  ])('do nothing while %s is shown', (_name, state, markup) => {
    document.body.innerHTML = markup;
    for (const k of ['c', 'r', 'f', 'Delete', '#', 'e']) expect(shortcutFor(key(k), state as ShortcutState)).toBeNull();
  });

  it('leave Escape to an open dialog or menu', () => {
    for (const markup of [
      '<div role="dialog" aria-modal="true"></div>',
      '<div class="scrim"></div>',
      '<div class="modal-backdrop"></div>',
    ]) {
      document.body.innerHTML = markup;
      expect(shortcutFor(key('Escape'), reading)).toBeNull();
    }
  });
});
