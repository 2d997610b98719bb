import { act, fireEvent, render } from '@testing-library/react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { installFocusRescue, installRegionKeys, useModalFocus, usePopupFocus, useRovingFocus } from './focus';

function Toolbar({ count = 3, preferred }: { count?: number; preferred?: string[] }) {
  const [root, setRoot] = useState<HTMLDivElement | null>(null);
  useRovingFocus(root, { items: '.item', orientation: 'horizontal', ...(preferred ? { preferred } : {}) });
  return (
    <div ref={setRoot} role="toolbar">
      {Array.from({ length: count }, (_, i) => (
        <button key={i} type="button" className={i === 1 ? 'item is-current' : 'item'}>
          {`b${i}`}
        </button>
      ))}
    </div>
  );
}

const buttons = () => [...document.querySelectorAll<HTMLButtonElement>('.item')];
const stops = () => buttons().filter((b) => b.tabIndex === 0);
const key = (target: Element, name: string, extra: object = {}) => fireEvent.keyDown(target, { key: name, ...extra });

describe('roving focus', () => {
  it('leaves one Tab stop, walks with the arrows, Home and End, and keeps the stop where the focus was', () => {
    render(<Toolbar />);
    expect(stops()).toEqual([buttons()[0]]);
    buttons()[0]!.focus();
    key(buttons()[0]!, 'ArrowRight');
    expect(document.activeElement).toBe(buttons()[1]);
    key(buttons()[1]!, 'End');
    expect(document.activeElement).toBe(buttons()[2]);
    key(buttons()[2]!, 'ArrowRight');
    expect(document.activeElement).toBe(buttons()[2]);
    key(buttons()[2]!, 'Home');
    expect(document.activeElement).toBe(buttons()[0]);
    key(buttons()[0]!, 'ArrowLeft');
    expect(document.activeElement).toBe(buttons()[0]);
    key(buttons()[0]!, 'ArrowRight');
    // The wrong axis and modified keys are left alone.
    key(buttons()[1]!, 'ArrowDown');
    key(buttons()[1]!, 'ArrowRight', { ctrlKey: true });
    expect(document.activeElement).toBe(buttons()[1]);
    act(() => buttons()[1]!.blur());
    expect(stops()).toEqual([buttons()[1]]);
  });

  it('starts at the preferred item and takes up items that come later', () => {
    const { rerender } = render(<Toolbar preferred={['.is-current']} />);
    expect(stops()).toEqual([buttons()[1]]);
    rerender(<Toolbar count={5} preferred={['.is-current']} />);
    expect(buttons()).toHaveLength(5);
    expect(stops()).toEqual([buttons()[1]]);
  });
});

function Dialog({ onClose }: { onClose: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  const initial = useRef<HTMLButtonElement>(null);
  useModalFocus(ref, true, { initial });
  return (
    <div ref={ref} role="dialog" aria-modal="true">
      <button type="button">first</button>
      <button type="button" ref={initial}>
        confirm
      </button>
      <button type="button" onClick={onClose}>
        last
      </button>
    </div>
  );
}

function Page({ removeOpener = false }: { removeOpener?: boolean }) {
  const [open, setOpen] = useState(false);
  return (
    <main>
      <button type="button" className="before">
        before
      </button>
      {open && removeOpener ? null : (
        <button type="button" className="opener" onClick={() => setOpen(true)}>
          open
        </button>
      )}
      {open ? <Dialog onClose={() => setOpen(false)} /> : null}
    </main>
  );
}

// A dialog that can open a second one over itself; Escape closes whichever it reaches.
function Stacked({ onKey }: { onKey: (event: KeyboardEvent) => void }) {
  const [outer, setOuter] = useState(true);
  const [inner, setInner] = useState(false);
  return (
    <main>
      {outer ? (
        <EscapeDialog name="outer" onEscape={() => setOuter(false)}>
          <button type="button" onClick={() => setInner(true)}>
            more
          </button>
          {inner ? <EscapeDialog name="inner" onEscape={() => setInner(false)} /> : null}
        </EscapeDialog>
      ) : null}
      <KeyProbe onKey={onKey} />
    </main>
  );
}

function EscapeDialog({ name, onEscape, children }: { name: string; onEscape: () => void; children?: ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  useModalFocus(ref, true, { onEscape });
  return (
    <div ref={ref} role="dialog" aria-label={name}>
      <button type="button">{name}</button>
      {children}
    </div>
  );
}

// The page's own shortcuts, listening on the document as the mail view does.
function KeyProbe({ onKey }: { onKey: (event: KeyboardEvent) => void }) {
  useEffect(() => {
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [onKey]);
  return null;
}

describe('modal focus', () => {
  it('gives Escape to the newest dialog only, and never to the page behind', () => {
    const seen: string[] = [];
    const onKey = (event: KeyboardEvent) => seen.push(event.key);
    const { container } = render(<Stacked onKey={onKey} />);
    const dialogs = () => [...container.querySelectorAll('[role="dialog"]')].map((d) => d.getAttribute('aria-label'));
    fireEvent.click([...container.querySelectorAll('button')].find((b) => b.textContent === 'more')!);
    expect(dialogs()).toEqual(['outer', 'inner']);
    act(() => void fireEvent.keyDown(document.activeElement!, { key: 'Escape' }));
    expect(dialogs()).toEqual(['outer']);
    act(() => void fireEvent.keyDown(document.activeElement!, { key: 'Escape' }));
    expect(dialogs()).toEqual([]);
    expect(seen).toEqual([]);
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(seen).toEqual(['Escape']);
  });

  it('moves into the dialog, keeps Tab inside it and gives the focus back to its opener', () => {
    const { container } = render(<Page />);
    const opener = container.querySelector<HTMLButtonElement>('.opener')!;
    opener.focus();
    fireEvent.click(opener);
    const inside = [...container.querySelectorAll<HTMLButtonElement>('[role="dialog"] button')];
    expect(document.activeElement).toBe(inside[1]);
    inside[2]!.focus();
    key(inside[2]!, 'Tab');
    expect(document.activeElement).toBe(inside[0]);
    key(inside[0]!, 'Tab', { shiftKey: true });
    expect(document.activeElement).toBe(inside[2]);
    // A focus that strays outside is brought back.
    act(() => container.querySelector<HTMLButtonElement>('.before')!.focus());
    expect(inside).toContain(document.activeElement);
    fireEvent.click(inside[2]!);
    expect(document.activeElement).toBe(opener);
  });

  it('gives the focus to the nearest control still there when the opener is gone', () => {
    const { container } = render(<Page removeOpener />);
    const opener = container.querySelector<HTMLButtonElement>('.opener')!;
    opener.focus();
    fireEvent.click(opener);
    fireEvent.click(container.querySelectorAll<HTMLButtonElement>('[role="dialog"] button')[2]!);
    expect(document.activeElement).toBe(container.querySelector('.before'));
  });
});

function Menu({ onClose }: { onClose: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  usePopupFocus(ref, { onClose });
  return (
    <div ref={ref} role="menu">
      <button type="button" role="menuitem">
        one
      </button>
      <button type="button" role="menuitem">
        two
      </button>
    </div>
  );
}

function MenuButton() {
  const [open, setOpen] = useState(false);
  return (
    <div>
      <button type="button" className="trigger" onClick={() => setOpen(true)}>
        menu
      </button>
      {open ? <Menu onClose={() => setOpen(false)} /> : null}
    </div>
  );
}

describe('popup focus', () => {
  it('lands on the first entry, walks the entries, and Escape returns to the opener', () => {
    const { container } = render(<MenuButton />);
    const trigger = container.querySelector<HTMLButtonElement>('.trigger')!;
    trigger.focus();
    fireEvent.click(trigger);
    const items = [...container.querySelectorAll<HTMLElement>('[role="menuitem"]')];
    expect(document.activeElement).toBe(items[0]);
    key(items[0]!, 'ArrowDown');
    expect(document.activeElement).toBe(items[1]);
    key(items[1]!, 'ArrowDown');
    expect(document.activeElement).toBe(items[0]);
    key(items[0]!, 'End');
    expect(document.activeElement).toBe(items[1]);
    key(items[1]!, 'Escape');
    expect(container.querySelector('[role="menu"]')).toBeNull();
    expect(document.activeElement).toBe(trigger);
  });
});

function Hiding() {
  const [shown, setShown] = useState(true);
  return (
    <section data-region="list" tabIndex={-1}>
      <div className="row">
        <input aria-label="field" />
        {shown ? (
          <button type="button" className="goes" onClick={() => setShown(false)}>
            Cc
          </button>
        ) : null}
      </div>
    </section>
  );
}

describe('focus rescue', () => {
  let stop: () => void = () => {};
  afterEach(() => stop());

  it('moves the focus of a control that leaves the document to the nearest control still there', async () => {
    stop = installFocusRescue();
    const { container } = render(<Hiding />);
    const goes = container.querySelector<HTMLButtonElement>('.goes')!;
    goes.focus();
    fireEvent.click(goes);
    // The observer answers in a microtask.
    await act(async () => {});
    expect(document.activeElement).toBe(container.querySelector('input'));
  });
});

describe('F6', () => {
  let stop: () => void = () => {};
  afterEach(() => stop());

  it('moves between the panels in order, entering each where the user was, and Shift goes back', () => {
    stop = installRegionKeys();
    const { container } = render(
      <div>
        <aside data-region="sidebar" tabIndex={-1}>
          <button type="button">profile</button>
          <nav data-region-entry="">
            <button type="button" className="folder">
              Inbox
            </button>
          </nav>
        </aside>
        <section data-region="list" tabIndex={-1}>
          <button type="button" className="row-a">
            a
          </button>
          <button type="button" className="row-b">
            b
          </button>
        </section>
        <main data-region="main" tabIndex={-1} />
      </div>,
    );
    const press = (shiftKey = false) =>
      fireEvent.keyDown(document.activeElement ?? document.body, { key: 'F6', shiftKey });
    press();
    expect(document.activeElement).toBe(container.querySelector('.folder'));
    press();
    expect(document.activeElement).toBe(container.querySelector('.row-a'));
    container.querySelector<HTMLButtonElement>('.row-b')!.focus();
    press();
    expect(document.activeElement).toBe(container.querySelector('main'));
    press(true);
    expect(document.activeElement).toBe(container.querySelector('.row-b'));
    press();
    press();
    expect(document.activeElement).toBe(container.querySelector('.folder'));
  });
});
