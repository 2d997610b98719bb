// One recipient row (To, Cc or Bcc) with suggestions for the address being typed: asked for 150 ms
// after the last change once it has two characters, only the latest answer shown, closed a moment
// after the field loses focus so that a click on an entry still lands.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import type { RecipientSuggestion } from '../../../types/dedi';
import { recipientToken, replaceRecipientToken } from './composeRules';

export const SUGGEST_DEBOUNCE_MS = 150;
export const SUGGEST_MIN_CHARS = 2;
export const SUGGEST_BLUR_CLOSE_MS = 120;

export interface RecipientFieldProps {
  id: string;
  label: string;
  placeholder: string;
  value: string;
  onChange: (text: string) => void;
  suggest: (token: string) => Promise<RecipientSuggestion[] | null>;
  // Buttons at the end of the row (the To row's "Cc" and "Bcc").
  trailing?: ReactNode;
}

export function RecipientField({ id, label, placeholder, value, onChange, suggest, trailing }: RecipientFieldProps) {
  const [open, setOpen] = useState(false);
  const [entries, setEntries] = useState<RecipientSuggestion[]>([]);
  const [running, setRunning] = useState(false);
  const [active, setActive] = useState(-1);
  const sequence = useRef(0);
  const blurTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const suggestRef = useRef(suggest);
  suggestRef.current = suggest;

  const token = recipientToken(value);

  // Ask for suggestions once typing pauses; a newer request makes every earlier answer stale.
  useEffect(() => {
    if (!open || token.length < SUGGEST_MIN_CHARS) return;
    const timer = setTimeout(() => {
      const mine = ++sequence.current;
      setRunning(true);
      void suggestRef
        .current(token)
        .then(
          (list) => (Array.isArray(list) ? list : []),
          () => [],
        )
        .then((list) => {
          if (mine !== sequence.current) return;
          setEntries(list);
          setActive(-1);
          setRunning(false);
        });
    }, SUGGEST_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [open, token]);

  // Nothing of this field answers after it is gone.
  useEffect(
    () => () => {
      sequence.current += 1;
      if (blurTimer.current) clearTimeout(blurTimer.current);
    },
    [],
  );

  const close = () => {
    sequence.current += 1;
    setOpen(false);
    setEntries([]);
    setRunning(false);
    setActive(-1);
  };

  const choose = (entry: RecipientSuggestion) => {
    onChange(replaceRecipientToken(value, entry));
    close();
  };

  const shown = open && (entries.length > 0 || running);
  const listId = `${id}-suggestions`;

  return (
    <div className="compose-row compose-row--recipients">
      <label className="compose-row__label" htmlFor={id}>
        {label}
      </label>
      <div className="compose-row__field">
        <input
          id={id}
          className="compose-row__input"
          type="text"
          autoComplete="off"
          spellCheck={false}
          placeholder={placeholder}
          value={value}
          role="combobox"
          aria-autocomplete="list"
          aria-expanded={shown}
          aria-controls={shown ? listId : undefined}
          onChange={(event) => {
            const text = event.target.value;
            onChange(text);
            if (recipientToken(text).length >= SUGGEST_MIN_CHARS) setOpen(true);
            else close();
          }}
          onFocus={() => {
            if (blurTimer.current) clearTimeout(blurTimer.current);
            blurTimer.current = null;
          }}
          onBlur={() => {
            if (blurTimer.current) clearTimeout(blurTimer.current);
            blurTimer.current = setTimeout(() => {
              blurTimer.current = null;
              close();
            }, SUGGEST_BLUR_CLOSE_MS);
          }}
          onKeyDown={(event) => {
            if (!shown) return;
            if (event.key === 'ArrowDown' && entries.length > 0) {
              event.preventDefault();
              setActive((i) => (i + 1) % entries.length);
            } else if (event.key === 'ArrowUp' && entries.length > 0) {
              event.preventDefault();
              setActive((i) => (i <= 0 ? entries.length - 1 : i - 1));
            } else if (event.key === 'Enter' && active >= 0 && entries[active]) {
              event.preventDefault();
              choose(entries[active]);
            } else if (event.key === 'Escape') {
              event.preventDefault();
              close();
            }
          }}
        />
        {shown ? (
          <ul className="popover popover--suggest" id={listId} role="listbox" aria-label={label}>
            {entries.length === 0 ? (
              <li className="popover__empty">Searching…</li>
            ) : (
              entries.map((entry, index) => (
                <li
                  key={`${entry.email}-${index}`}
                  role="option"
                  aria-selected={index === active}
                  className={index === active ? 'popover__item suggest-item is-active' : 'popover__item suggest-item'}
                  // The field keeps the focus, so its blur does not close the list under the click.
                  onMouseDown={(event) => event.preventDefault()}
                  onClick={() => choose(entry)}
                >
                  <span className="suggest-item__text">
                    <span className="suggest-item__name">{entry.name || entry.email}</span>
                    {entry.name ? <span className="suggest-item__email">{entry.email}</span> : null}
                  </span>
                  <span className="suggest-item__source">{entry.source}</span>
                </li>
              ))
            )}
          </ul>
        ) : null}
      </div>
      {trailing}
    </div>
  );
}
