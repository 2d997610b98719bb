// The template list: name and preview per template; with none, the way to create one in Settings.
import type { Template } from '../../../types/dedi';
import { translate } from '../core/locale';
import { templatePreview } from './composeRules';
import { followInAppLink } from './inAppLink';

export interface TemplatePopoverProps {
  templates: readonly Template[];
  onChoose: (template: Template) => void;
  onClose: () => void;
}

export function TemplatePopover({ templates, onChoose, onClose }: TemplatePopoverProps) {
  return (
    <>
      <div className="scrim" onClick={onClose} />
      <div className="popover popover--compose" role="menu" aria-label={translate('Templates')}>
        <div className="popover__title">{translate('Templates')}</div>
        {templates.length === 0 ? (
          <a
            className="popover__empty popover__link"
            href="/settings/templates"
            onClick={(event) => followInAppLink(event, '/settings/templates')}
          >
            {translate('No templates yet. Create one in Settings.')}
          </a>
        ) : (
          templates.map((template) => (
            <button
              key={template.id}
              type="button"
              role="menuitem"
              className="popover__item popover__item--stacked"
              onMouseDown={(event) => event.preventDefault()}
              onClick={() => onChoose(template)}
            >
              <span className="popover__label">{template.name}</span>
              <span className="popover__preview">{templatePreview(template)}</span>
            </button>
          ))
        )}
      </div>
    </>
  );
}
