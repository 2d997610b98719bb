// The text colour control: a brush with a bar of the current colour, and a popover of swatches and
// a hex field. A swatch applies and closes; a valid typed colour applies and leaves the popover open.
import { useState } from 'react';
import { translate } from '../core/locale';
import { Icon } from '../ui/Icon';
import '../ui/colorSwatch.css';

export const FONT_COLORS = [
  '#EF4444',
  '#F97316',
  '#F59E0B',
  '#EAB308',
  '#84CC16',
  '#22C55E',
  '#10B981',
  '#14B8A6',
  '#06B6D4',
  '#0EA5E9',
  '#3B82F6',
  '#6366F1',
  '#8B5CF6',
  '#A855F7',
  '#D946EF',
  '#EC4899',
  '#F43F5E',
  '#64748B',
] as const;

const HEX_COLOR = /^#[0-9a-f]{6}$/i;

export function normalizeHexInput(text: string): string {
  const trimmed = text.trim();
  if (trimmed === '') return '';
  return trimmed.startsWith('#') ? trimmed : `#${trimmed}`;
}

export interface FontColorPickerProps {
  // Applies the colour to the editor's selection.
  onApply: (color: string) => void;
}

export function FontColorPicker({ onApply }: FontColorPickerProps) {
  const [current, setCurrent] = useState('#000000');
  const [open, setOpen] = useState(false);
  const [typed, setTyped] = useState('');
  const label = translate('Font color');
  const preview = HEX_COLOR.test(typed) ? typed : current;

  const apply = (color: string) => {
    setCurrent(color);
    onApply(color);
  };

  return (
    <div className="editor-toolbar__anchor">
      <button
        type="button"
        className={open ? 'editor-btn editor-btn--color is-active' : 'editor-btn editor-btn--color'}
        aria-label={label}
        data-tooltip={label}
        aria-haspopup="dialog"
        aria-expanded={open}
        onMouseDown={(event) => event.preventDefault()}
        onClick={() => setOpen((o) => !o)}
      >
        <Icon name="paint-brush" />
        <span className="editor-btn__color-bar" style={{ background: current }} data-testid="font-color-bar" />
      </button>
      {open ? (
        <>
          <div className="scrim" onMouseDown={(event) => event.preventDefault()} onClick={() => setOpen(false)} />
          <div className="popover popover--color" role="dialog" aria-label={label}>
            <div className="color-swatches">
              {FONT_COLORS.map((color) => (
                <button
                  key={color}
                  type="button"
                  className={color.toLowerCase() === current.toLowerCase() ? 'color-swatch is-active' : 'color-swatch'}
                  style={{ background: color }}
                  title={color}
                  aria-label={color}
                  onMouseDown={(event) => event.preventDefault()}
                  onClick={() => {
                    apply(color);
                    setOpen(false);
                  }}
                />
              ))}
            </div>
            <div className="color-custom">
              <span className="color-custom__preview" style={{ background: preview }} aria-hidden="true" />
              <input
                className="input color-custom__input"
                type="text"
                placeholder="#RRGGBB"
                maxLength={7}
                spellCheck={false}
                aria-label={label}
                value={typed}
                onChange={(event) => {
                  const text = normalizeHexInput(event.target.value);
                  setTyped(text);
                  if (HEX_COLOR.test(text)) apply(text);
                }}
              />
            </div>
          </div>
        </>
      ) : null}
    </div>
  );
}
