// The formatting toolbar over the editor. Its buttons do not take the focus, so the editor's
// selection is what each command acts on; the pane's `run` puts the focus back and runs it.
import { useState } from 'react';
import { tk, translate } from '../core/locale';
import { useRovingFocus } from '../ui/focus';
import { Icon } from '../ui/Icon';
import { FontColorPicker } from './FontColorPicker';

export interface EditorToolbarProps {
  run: (command: string, value?: string) => void;
  // Keeps the editor's selection while a control that takes the focus (the size list) is used.
  keepSelection: () => void;
}

interface ButtonProps {
  label: string;
  onClick: () => void;
  icon?: string;
  text?: string;
  textClass?: string;
}

function EditorButton({ label, onClick, icon, text, textClass }: ButtonProps) {
  return (
    <button
      type="button"
      className="editor-btn"
      aria-label={label}
      data-tooltip={label}
      onMouseDown={(event) => event.preventDefault()}
      onClick={onClick}
    >
      {icon ? <Icon name={icon} /> : <span className={`editor-btn__text ${textClass ?? ''}`}>{text}</span>}
    </button>
  );
}

const FONT_SIZES = [
  { value: '1', label: tk('Small') },
  { value: '3', label: tk('Normal') },
  { value: '5', label: tk('Large') },
  { value: '7', label: tk('Huge') },
] as const;

function askUrl(question: string): string | null {
  const answer = window.prompt(question);
  if (answer === null) return null;
  const url = answer.trim();
  return url === '' ? null : url;
}

export function EditorToolbar({ run, keepSelection }: EditorToolbarProps) {
  const [bar, setBar] = useState<HTMLDivElement | null>(null);
  // One Tab stop between the subject and the text; Left and Right move along the toolbar. The
  // size list keeps Up and Down for its own choices.
  useRovingFocus(bar, { items: '.editor-btn, .editor-size', orientation: 'horizontal' });
  return (
    <div className="editor-toolbar" role="toolbar" aria-label={translate('Formatting')} ref={setBar}>
      <EditorButton label={translate('Bold (Ctrl+B)')} text="B" textClass="is-bold" onClick={() => run('bold')} />
      <EditorButton label={translate('Italic (Ctrl+I)')} text="I" textClass="is-italic" onClick={() => run('italic')} />
      <EditorButton
        label={translate('Underline (Ctrl+U)')}
        text="U"
        textClass="is-underline"
        onClick={() => run('underline')}
      />
      <EditorButton
        label={translate('Strikethrough')}
        text="S"
        textClass="is-strike"
        onClick={() => run('strikeThrough')}
      />
      <span className="editor-toolbar__divider" aria-hidden="true" />
      <select
        className="editor-size"
        aria-label={translate('Font size')}
        title={translate('Font size')}
        defaultValue="3"
        onMouseDown={keepSelection}
        onFocus={keepSelection}
        onChange={(event) => run('fontSize', event.target.value)}
      >
        {FONT_SIZES.map((size) => (
          <option key={size.value} value={size.value}>
            {translate(size.label)}
          </option>
        ))}
      </select>
      <span className="editor-toolbar__divider" aria-hidden="true" />
      <EditorButton label={translate('Align left')} icon="bars-align-left" onClick={() => run('justifyLeft')} />
      <EditorButton label={translate('Align center')} icon="bars-align-center" onClick={() => run('justifyCenter')} />
      <EditorButton label={translate('Bullet list')} icon="list-bullet" onClick={() => run('insertUnorderedList')} />
      <EditorButton label={translate('Numbered list')} icon="list-numbered" onClick={() => run('insertOrderedList')} />
      <span className="editor-toolbar__divider" aria-hidden="true" />
      <FontColorPicker onApply={(color) => run('foreColor', color)} />
      <EditorButton
        label={translate('Insert link')}
        icon="link"
        onClick={() => {
          keepSelection();
          const url = askUrl(translate('Enter link URL:'));
          if (url) run('createLink', url);
        }}
      />
      <EditorButton
        label={translate('Insert image')}
        icon="photo"
        onClick={() => {
          keepSelection();
          const url = askUrl(translate('Enter image URL:'));
          if (url) run('insertImage', url);
        }}
      />
    </div>
  );
}
