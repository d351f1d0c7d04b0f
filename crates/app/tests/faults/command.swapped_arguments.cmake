# dispatch hands save_note the note as the package id and the package id as the note.
replace([=[client.save_note(command.package_id, command.note)]=]
        [=[client.save_note(command.note, command.package_id)]=])
