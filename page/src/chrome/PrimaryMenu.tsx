// The window's primary menu: a button beside the window buttons (the Linux desktops' place for
// it) opening About, Settings (in the mail view), Help and Quit. Keyboard: Enter, Space or the
// arrows open it, the arrows, Home and End move, Escape closes it and returns to the button.
import { useEffect, useId, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { translate, useLocale } from '../core/locale';
import { Icon } from '../ui/Icon';
import { openAbout, openHelp, openSettings, quitApp } from './appActions';
import type { ChromeVariant } from './appActions';

interface Item {
  key: string;
  label: string;
  icon: string;
  shortcut?: { shown: string; aria: string };
  run: () => void;
}

function itemsOf(variant: ChromeVariant): Item[] {
  const items: Item[] = [{ key: 'about', label: translate('About {app}'), icon: 'information-circle', run: openAbout }];
  if (variant === 'dedi') items.push({ key: 'settings', label: translate('Settings'), icon: 'cog', run: openSettings });
  items.push(
    {
      key: 'help',
      label: translate('Help'),
      icon: 'question-mark-circle',
      shortcut: { shown: 'F1', aria: 'F1' },
      run: () => openHelp(variant),
    },
    {
      key: 'quit',
      label: translate('Quit'),
      icon: 'power',
      shortcut: { shown: translate('Ctrl+Q'), aria: 'Control+Q' },
      run: () => void quitApp(),
    },
  );
  return items;
}

export function PrimaryMenu({ variant }: { variant: ChromeVariant }) {
  useLocale();
  const [open, setOpen] = useState(false);
  const menuId = useId();
  const buttonRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  // Which item takes the focus once the menu is drawn.
  const focusOnOpen = useRef<'first' | 'last'>('first');
  const items = itemsOf(variant);

  const menuItems = () => [...(menuRef.current?.querySelectorAll<HTMLButtonElement>('[role="menuitem"]') ?? [])];

  useEffect(() => {
    if (!open) return;
    const list = menuItems();
    (focusOnOpen.current === 'last' ? list[list.length - 1] : list[0])?.focus();
    // A press anywhere else closes the menu without acting.
    const onPointer = (event: PointerEvent) => {
      const target = event.target instanceof Node ? event.target : null;
      if (target && (menuRef.current?.contains(target) || buttonRef.current?.contains(target))) return;
      setOpen(false);
    };
    const onBlur = () => setOpen(false);
    document.addEventListener('pointerdown', onPointer, true);
    window.addEventListener('blur', onBlur);
    return () => {
      document.removeEventListener('pointerdown', onPointer, true);
      window.removeEventListener('blur', onBlur);
    };
  }, [open]);

  const show = (focus: 'first' | 'last') => {
    focusOnOpen.current = focus;
    setOpen(true);
  };

  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) buttonRef.current?.focus();
  };

  const choose = (item: Item) => {
    close(false);
    item.run();
  };

  const onButtonKey = (event: ReactKeyboardEvent) => {
    if (event.key === 'ArrowDown') {
      event.preventDefault();
      show('first');
    } else if (event.key === 'ArrowUp') {
      event.preventDefault();
      show('last');
    }
  };

  const onMenuKey = (event: ReactKeyboardEvent) => {
    const list = menuItems();
    const at = list.indexOf(document.activeElement as HTMLButtonElement);
    let next: number | null = null;
    if (event.key === 'ArrowDown') next = at < 0 ? 0 : (at + 1) % list.length;
    else if (event.key === 'ArrowUp') next = at <= 0 ? list.length - 1 : at - 1;
    else if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = list.length - 1;
    else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      close(true);
      return;
    } else if (event.key === 'Tab') {
      close(false);
      return;
    }
    if (next === null) return;
    event.preventDefault();
    list[next]?.focus();
  };

  return (
    <div className="desktop-chrome__menu">
      <button
        type="button"
        ref={buttonRef}
        className="desktop-chrome__menu-btn"
        aria-label={translate('Menu')}
        title={translate('Menu')}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        draggable={false}
        onClick={() => (open ? close(false) : show('first'))}
        onKeyDown={onButtonKey}
      >
        <svg width="14" height="14" viewBox="0 0 14 14" fill="none" aria-hidden="true">
          <path d="M1 3h12M1 7h12M1 11h12" stroke="currentColor" strokeWidth="1.2" />
        </svg>
      </button>
      {open ? (
        <div
          className="desktop-chrome__menu-list"
          role="menu"
          id={menuId}
          ref={menuRef}
          aria-label={translate('Menu')}
          onKeyDown={onMenuKey}
        >
          {items.map((item) => [
            // Quit stands apart from the rest.
            item.key === 'quit' ? <div key="sep" className="desktop-chrome__menu-sep" role="separator" /> : null,
            <button
              key={item.key}
              type="button"
              role="menuitem"
              className={`desktop-chrome__menu-item desktop-chrome__menu-item--${item.key}`}
              tabIndex={-1}
              {...(item.shortcut ? { 'aria-keyshortcuts': item.shortcut.aria } : {})}
              onClick={() => choose(item)}
            >
              <Icon name={item.icon} />
              <span className="desktop-chrome__menu-label">{item.label}</span>
              {item.shortcut ? <kbd className="desktop-chrome__menu-key">{item.shortcut.shown}</kbd> : null}
            </button>,
          ])}
        </div>
      ) : null}
    </div>
  );
}
