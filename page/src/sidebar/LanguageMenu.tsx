// The language choice at the foot of the sidebar: the current language by its own name, opening a
// menu of the languages this deployment enables. A choice takes effect at once (setLocale loads the
// table and re-renders every text).
import { useEffect, useId, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { currentLocale, enabledLocales, localeDisplayNames, setLocale, translate, useLocale } from '../core/locale';
import { Icon } from '../ui/Icon';

function ownName(code: string): string {
  return (localeDisplayNames as Readonly<Record<string, string>>)[code] ?? code;
}

export function LanguageMenu() {
  useLocale();
  const [open, setOpen] = useState(false);
  const menuId = useId();
  const labelId = useId();
  const nameId = useId();
  const triggerRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const current = currentLocale();

  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) triggerRef.current?.focus();
  };

  useEffect(() => {
    if (!open) return;
    menuRef.current?.querySelector<HTMLButtonElement>('[aria-current="true"]')?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopPropagation();
      setOpen(false);
      triggerRef.current?.focus();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [open]);

  const choose = (code: string) => {
    close(true);
    void setLocale(code);
  };

  // Up and down walk the items, wrapping around.
  const onMenuKey = (event: ReactKeyboardEvent) => {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    event.preventDefault();
    const items = [...(menuRef.current?.querySelectorAll<HTMLButtonElement>('[role="menuitem"]') ?? [])];
    if (items.length === 0) return;
    const at = items.indexOf(document.activeElement as HTMLButtonElement);
    const step = event.key === 'ArrowDown' ? 1 : -1;
    items[(at + step + items.length) % items.length]?.focus();
  };

  return (
    <div className="language-menu">
      <span id={labelId} hidden>
        {translate('Language')}
      </span>
      <button
        type="button"
        ref={triggerRef}
        className={open ? 'folder-item language-menu__trigger is-open' : 'folder-item language-menu__trigger'}
        aria-labelledby={`${labelId} ${nameId}`}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        onClick={() => setOpen((value) => !value)}
      >
        <Icon name="language" className="folder-item__icon" />
        <span className="folder-item__name" id={nameId}>
          {ownName(current)}
        </span>
        <Icon name="chevron-down" className="language-menu__chevron" />
      </button>
      {open ? (
        <>
          <div className="scrim" data-testid="language-menu-scrim" onClick={() => close(false)} />
          <div
            className="popover popover--language"
            id={menuId}
            role="menu"
            aria-label={translate('Language')}
            ref={menuRef}
            onKeyDown={onMenuKey}
          >
            {enabledLocales().map((code) => {
              const isCurrent = code === current;
              return (
                <button
                  key={code}
                  type="button"
                  role="menuitem"
                  lang={code}
                  className={isCurrent ? 'popover__item is-active' : 'popover__item'}
                  aria-current={isCurrent ? 'true' : undefined}
                  onClick={() => choose(code)}
                >
                  <span className="popover__label">{ownName(code)}</span>
                  {isCurrent ? <Icon name="check" className="popover__check" /> : null}
                </button>
              );
            })}
          </div>
        </>
      ) : null}
    </div>
  );
}
