// A round swatch that opens a palette of the compose colours and a hex field. The palette lives on
// the document body, fixed under the swatch, so no scrolling card clips it.
import { useEffect, useRef, useState, type CSSProperties } from 'react';
import { createPortal } from 'react-dom';
import { FONT_COLORS } from '../../compose/FontColorPicker';
import { translate, useLocale } from '../../core/locale';
import '../../ui/colorSwatch.css';

// The same colours, in the same order, as the compose font colour picker.
export const LABEL_SWATCHES = FONT_COLORS;

const HEX = /^#[0-9a-fA-F]{6}$/;

// The typed text with its "#" (added when missing), and whether it is a whole colour.
export function readHex(text: string): { text: string; valid: boolean } {
  const trimmed = text.trim();
  const withHash = trimmed === '' || trimmed.startsWith('#') ? trimmed : `#${trimmed}`;
  return { text: withHash, valid: HEX.test(withHash) };
}

export function LabelColorPicker({ value, onChange }: { value: string; onChange: (color: string) => void }) {
  useLocale();
  const buttonRef = useRef<HTMLButtonElement>(null);
  const [place, setPlace] = useState<{ top: number; left: number } | null>(null);
  const [text, setText] = useState(value);

  useEffect(() => setText(value), [value]);

  useEffect(() => {
    if (!place) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopPropagation();
      setPlace(null);
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [place]);

  const toggle = () => {
    if (place) {
      setPlace(null);
      return;
    }
    const rect = buttonRef.current?.getBoundingClientRect();
    setPlace({ top: (rect?.bottom ?? 0) + 6, left: rect?.left ?? 0 });
  };

  const typed = readHex(text);
  const pick = translate('Pick a colour');

  return (
    <>
      <button
        ref={buttonRef}
        type="button"
        className="color-swatch"
        style={{ background: value }}
        aria-label={pick}
        data-tooltip={pick}
        aria-haspopup="dialog"
        aria-expanded={place !== null}
        onClick={toggle}
      />
      {place
        ? createPortal(
            <>
              <div className="color-popover__scrim" onClick={() => setPlace(null)} />
              <div
                className="color-popover"
                role="dialog"
                aria-label={pick}
                style={{ top: `${place.top}px`, left: `${place.left}px` } as CSSProperties}
              >
                <div className="color-popover__grid">
                  {LABEL_SWATCHES.map((color) => (
                    <button
                      key={color}
                      type="button"
                      className={
                        color.toLowerCase() === value.toLowerCase()
                          ? 'color-popover__swatch is-active'
                          : 'color-popover__swatch'
                      }
                      style={{ background: color }}
                      aria-label={color}
                      aria-pressed={color.toLowerCase() === value.toLowerCase()}
                      onClick={() => {
                        onChange(color);
                        setPlace(null);
                      }}
                    />
                  ))}
                </div>
                <div className="color-popover__hex">
                  <span
                    className="color-popover__preview"
                    style={{ background: typed.valid ? typed.text : value }}
                    aria-hidden="true"
                  />
                  <input
                    className="input color-popover__input"
                    value={text}
                    maxLength={7}
                    placeholder="#RRGGBB"
                    aria-label={translate('Hex colour')}
                    spellCheck={false}
                    onChange={(event) => {
                      const next = readHex(event.currentTarget.value);
                      setText(next.text);
                      if (next.valid) onChange(next.text);
                    }}
                  />
                </div>
              </div>
            </>,
            document.body,
          )
        : null}
    </>
  );
}
