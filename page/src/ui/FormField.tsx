// One form field: its label, its control and an optional hint. The label names the control and
// the hint describes it, both through ids, so a screen reader reads them with the control.
import { useId, type ReactNode } from 'react';

export interface FieldControlProps {
  id: string;
  'aria-describedby'?: string;
}

export interface FormFieldProps {
  label: ReactNode;
  hint?: ReactNode;
  /** Where the hint shows: under the control (the default) or between the label and the control. */
  hintBefore?: boolean;
  /** The control's id, where other code finds the control by it; otherwise one of its own. */
  id?: string;
  className?: string;
  /** Draws the control with the props that tie it to the label and the hint. */
  children: (control: FieldControlProps) => ReactNode;
}

export function FormField({ label, hint, hintBefore = false, id, className = 'field', children }: FormFieldProps) {
  const ownId = useId();
  const controlId = id ?? ownId;
  const hintId = `${controlId}-hint`;
  const hasHint = hint !== undefined && hint !== null && hint !== false;
  const hintText = hasHint ? (
    <p id={hintId} className="field__hint">
      {hint}
    </p>
  ) : null;
  return (
    <div className={className}>
      <label className="field__label" htmlFor={controlId}>
        {label}
      </label>
      {hintBefore && hintText}
      {children(hasHint ? { id: controlId, 'aria-describedby': hintId } : { id: controlId })}
      {!hintBefore && hintText}
    </div>
  );
}
